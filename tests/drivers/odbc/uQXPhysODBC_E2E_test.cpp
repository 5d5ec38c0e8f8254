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
#include "uQXTestFamily_fixture.h"

namespace QuonixTest {
namespace {

constexpr int C_Parents = 5;
constexpr int C_Children = 40;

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
          QXCommand(Conn.Get(), u"DROP TABLE " + table)->Execute(1, 0, true);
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
  for (const String& sql : made) QXCommand(Conn.Get(), sql)->Execute(1, 0, true);

  QXFillFamily(Conn.Get(), Parent, Child, C_Parents, C_Children);

  QXCreateInterface(Schema);
  Parents = QXFamilyAdapter(Schema.Get(), Conn.Get(), Parent);
  Children = QXFamilyAdapter(Schema.Get(), Conn.Get(), Child);
  TQXDatSTable* parentRows = Parents->GetDatSTable();
  TQXDatSTable* childRows = Children->GetDatSTable();
  QXChangeAndPostFamily(Schema.Get(), parentRows, childRows, C_Parents, C_Children);
  if (HasFatalFailure()) return;

  // A second connection reads what the local tables hold.
  IPtr<IQXPhysConnection> other = Open();
  EXPECT_EQ(QXRowsByID(QXFetch(QXCommand(other.Get(), u"SELECT * FROM " + Parent + u" ORDER BY ID").Get()).get()), QXRowsByID(parentRows));
  EXPECT_EQ(QXRowsByID(QXFetch(QXCommand(other.Get(), u"SELECT * FROM " + Child + u" ORDER BY ID").Get()).get()), QXRowsByID(childRows));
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
  QXExpectInOrder(bytes, {"CREATE TABLE " + parent, "CREATE TABLE " + child, "INSERT INTO " + parent,
                          "INSERT INTO " + child, "SELECT * FROM " + parent, "SELECT * FROM " + child, "UPDATE",
                          "DELETE FROM", "INSERT INTO"});
}

}  // namespace
}  // namespace QuonixTest
