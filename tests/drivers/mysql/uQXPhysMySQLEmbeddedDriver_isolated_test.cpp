// The MySQL driver over the embedded-server build, once per process: a driver definition names
// the build and the server's arguments; "<LOCAL>" is the server in the process, a TCP host the
// test service's server.
#include "RtlString.h"
#include "uQXPhysMySQL.h"
#include "uQXPhysMySQL_fixture.h"
#include "uQXPhysTestDriver.h"

namespace QuonixTest {
namespace {

TEST(MySQLEmbeddedDriver, LocalIsTheServerInTheProcessAndAHostStaysAHost) {
  const TTestServiceParams params = QXTestServiceParams("mariadb");
  const std::string folder = params.Values.at("EMBEDDED_DATADIR");
  const String ini = Utf8Decode("[MySQL_Emb]\r\nBaseDriverID=MySQL\r\nVendorLib=libmariadbd.so.19\r\nEmbeddedArgs=--datadir=" +
                                folder + ";--lc-messages-dir=" + params.Values.at("MESSAGES") +
                                ";--innodb-buffer-pool-size=16M;--skip-grant-tables\r\n");
  TTestManagerScope scope(ini);
  auto versionAndFolder = [&](const String& AServer, bool ATcpAccount) {
    IPtr<IQXPhysConnection> conn;
    scope->CreateConnection(u"DriverID=MySQL_Emb", conn, true);
    IPtr<IQXStanConnectionDef> def = conn->GetConnectionDef();
    def->SetAsString(u"Server", AServer);
    def->SetAsString(u"Port", IntToStr(params.Port));
    if (ATcpAccount) {
      def->SetAsString(u"User_Name", Utf8Decode(params.User));
      def->SetAsString(u"Password", Utf8Decode(params.Password));
    }
    conn->Open();
    auto* phys = dynamic_cast<TQXPhysMySQLConnection*>(conn.Get());
    EXPECT_TRUE(static_cast<TMySQLLib*>(conn->GetDriver()->GetCliObj())->GetMySQLEmbedded());
    return Utf8Encode(phys->QueryValue(u"SELECT CONCAT(VERSION(), ' ', @@datadir)", 0));
  };
  const std::string local = versionAndFolder(u"<LOCAL>", false);
  EXPECT_NE(local.find("-embedded " + folder + "/"), std::string::npos) << local;
  const std::string tcp = versionAndFolder(Utf8Decode(params.Host), true);
  EXPECT_EQ(tcp.find("-embedded"), std::string::npos) << tcp;
}

}  // namespace
}  // namespace QuonixTest
