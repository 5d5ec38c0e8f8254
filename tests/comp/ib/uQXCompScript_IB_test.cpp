// The script component over a Firebird database of the test's own on the test server (made at
// the first connect, dropped at the close).
#include <gtest/gtest.h>

#include "../../drivers/uQXTestService_fixture.h"
#include "../uQXCompScript_Abort_fixture.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXPhysIB.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

// Each test gets a fresh manager, an empty definitions file and an open connection to a new
// database holding one table; TearDown undoes these in reverse, the connection before its manager.
class CompScriptIB : public testing::Test {
 protected:
  void SetUp() override {
    const TTestServiceParams p = QXTestServiceParams("firebird");
    FManager = std::make_unique<TQXManager>();
    FManager->Open();
    FDefsFile = CreateTempFile(GetTempDir(), u"qxcompibdefs");
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(FDefsFile);
    Conn = std::make_unique<TQXConnection>();
    // The server's port follows the host after a slash, and the unique file name keeps runs that
    // share the server from meeting in one database.
    Conn->SetConnectionString(u"DriverID=IB;Protocol=TCPIP;Server=" + Utf8ToString(p.Host + "/" + std::to_string(p.Port)) +
                              u";Database=" + Utf8ToString(p.Database + "/" + QXTestUniqueName("qx_cs_") + ".fdb") +
                              u";User_Name=" + Utf8ToString(p.User) + u";CharacterSet=UTF8;CreateDatabase=Yes;DropDatabase=Yes");
    // Set as a parameter of its own, so a semicolon in the password cannot split the connection
    // string.
    Conn->GetParams()->SetValues(u"Password", Utf8ToString(p.Password));
    Conn->SetLoginPrompt(false);
    Conn->Open();
    Conn->ExecSQL(u"create table t (v varchar(20))");
  }
  void TearDown() override {
    // Conn is still null when SetUp failed before creating it. A transaction left open by the test
    // is ended before the close that drops the database.
    if (Conn && Conn->GetInTransaction()) Conn->Rollback();
    Conn.reset();
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(String());
    FManager.reset();
    QXCompClientFinalize();
    DeleteFile(FDefsFile);
    DeleteFile(FDefsFile + u".lock");
  }

  // Never used by name: the member keeps the driver's library linked into the program.
  TQXPhysIBDriverLink FLink;
  std::unique_ptr<TQXManager> FManager;
  String FDefsFile;
  std::unique_ptr<TQXConnection> Conn;
};

// The name passed must match the table SetUp creates.
TEST_F(CompScriptIB, AnAbortJustBeforeAStatementStartsStopsIt) { QXCheckAnAbortJustBeforeAStatementStopsIt(*Conn, u"t"); }

}  // namespace
}  // namespace QuonixTest
