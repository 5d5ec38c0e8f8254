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
#include "uQXTestFamily_fixture.h"

namespace QuonixTest {
namespace {

constexpr int C_Parents = 5;
constexpr int C_Children = 40;
constexpr const char* C_User = "o'brien";
constexpr const char* C_Password = "s3cr;et=1";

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
      u"CREATE TABLE PARENT (ID INTEGER PRIMARY KEY, Name VARCHAR(40) NOT NULL)",
      u"CREATE TABLE CHILD (ID AUTOINC, ParentID INTEGER NOT NULL REFERENCES PARENT (ID), Label "
      u"VARCHAR(40), Price DOUBLE)"};
  for (const String& sql : made) QXCommand(Conn.Get(), sql)->Execute(1, 0, true);

  QXFillFamily(Conn.Get(), u"PARENT", u"CHILD", C_Parents, C_Children);

  QXCreateInterface(Schema);
  Parents = QXFamilyAdapter(Schema.Get(), Conn.Get(), u"PARENT");
  Children = QXFamilyAdapter(Schema.Get(), Conn.Get(), u"CHILD");
  TQXDatSTable* parentRows = Parents->GetDatSTable();
  TQXDatSTable* childRows = Children->GetDatSTable();
  QXChangeAndPostFamily(Schema.Get(), parentRows, childRows, C_Parents, C_Children);
  if (HasFatalFailure()) return;
  // The added child's key is the engine's: read back by LASTAUTOINC.
  EXPECT_EQ(QXRowWithID(childRows, 1000), nullptr);
  TQXDatSRow* added = QXRowWithID(childRows, C_Children + 1);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Utf8Encode(VarToStr(added->GetData(u"Label"))), "added");

  // A window of the children: the server skips and limits.
  IPtr<IQXPhysCommand> window = QXCommand(Conn.Get(), u"SELECT * FROM CHILD ORDER BY ID");
  window->GetOptions()->GetFetchOptions()->SetRecsSkip(5);
  window->GetOptions()->GetFetchOptions()->SetRecsMax(10);
  std::unique_ptr<TQXDatSTable> rows = QXFetch(window.Get());
  ASSERT_EQ(rows->GetRows()->GetCount(), 10);
  EXPECT_EQ(rows->GetRows()->GetItemsI(0)->GetData(0).AsInteger(), 6);
  EXPECT_EQ(rows->GetRows()->GetItemsI(9)->GetData(0).AsInteger(), 16) << "the deleted child 10 is not counted";

  // A second connection reads what the local tables hold.
  IPtr<IQXPhysConnection> other = Open();
  EXPECT_EQ(QXRowsByID(QXFetch(QXCommand(other.Get(), u"SELECT * FROM PARENT ORDER BY ID").Get()).get()),
            QXRowsByID(parentRows));
  EXPECT_EQ(QXRowsByID(QXFetch(QXCommand(other.Get(), u"SELECT * FROM CHILD ORDER BY ID").Get()).get()),
            QXRowsByID(childRows));
  other = nullptr;
  window = nullptr;
  Trace.SetTracing(false);

  // The trace: every statement after the one before it, and no password.
  std::ifstream in(TraceFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(C_Password), std::string::npos);
  QXExpectInOrder(bytes, {"CREATE TABLE PARENT", "CREATE TABLE CHILD", "INSERT INTO PARENT", "INSERT INTO CHILD",
                          "SELECT * FROM PARENT", "SELECT * FROM CHILD", "UPDATE", "DELETE FROM", "INSERT INTO",
                          "LASTAUTOINC", "START AT 6"});
}

}  // namespace
}  // namespace QuonixTest
