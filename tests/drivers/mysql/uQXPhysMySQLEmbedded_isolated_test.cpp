// The embedded-server build: started once per process on a data folder of the test service's
// own, it answers the session without any TCP server, and ends when the library unloads.
#include "uQXPhysMySQL_fixture.h"

namespace QuonixTest {
namespace {

// The library object has to outlive the session, because the session runs on its entry points. The
// session and its result therefore live in an inner block that closes before Unload, and the
// checks after it show that both the started server and the library handle are gone.
TEST(MySQLEmbedded, StartsOnItsFolderAnswersInProcessAndEndsAtUnload) {
  const TTestServiceParams params = QXTestServiceParams("mariadb");
  const std::string folder = params.Values.at("EMBEDDED_DATADIR");
  const String args = Utf8ToString("--datadir=" + folder + ";--lc-messages-dir=" + params.Values.at("MESSAGES") +
                                   ";--innodb-buffer-pool-size=16M;--skip-grant-tables");
  TMySQLLib lib(nullptr);
  lib.Load(String(), TMySQLLib::C_MySQLEmbLib, args, String());
  EXPECT_TRUE(lib.GetMySQLEmbedded());
  EXPECT_TRUE(lib.GetMySQLEmbeddedInit());
  EXPECT_GE(lib.GetVersion(), 1000000000) << Utf8Encode(lib.GetVersionStr());
  EXPECT_EQ(lib.Fmysql_ssl_set, nullptr);
  {
    TMySQLSession session(&lib, nullptr);
    session.Init();
    // No host, account or port is needed, since the server runs in this process. The
    // multi-statement flag is what lets CREATE TABLE and INSERT travel in one Query further down.
    session.Connect("", "", "", "", 0, CLIENT_MULTI_STATEMENTS);
    session.Query(RawByteString("SELECT VERSION(), @@datadir"));
    auto result = session.StoreResult();
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->Fetch());
    const char* data;
    unsigned long len;
    ASSERT_TRUE(result->GetData(0, data, len));
    EXPECT_TRUE(std::string(data, len).ends_with("-embedded")) << std::string(data, len);
    ASSERT_TRUE(result->GetData(1, data, len));
    EXPECT_EQ(std::string(data, len), folder + "/");
    // Frees the stored result before the session runs its next statement; the data pointer must
    // not be read after this.
    result.reset();

    // Without the client's handle state the session answers what it selected itself.
    session.Query(RawByteString("CREATE DATABASE IF NOT EXISTS qx_embedded"));
    session.SetDB("qx_embedded");
    EXPECT_EQ(session.GetDB(), "qx_embedded");
    session.Query(RawByteString("CREATE TABLE t (id INT PRIMARY KEY); INSERT INTO t VALUES (1), (2)"));
    // The CREATE TABLE outcome is current at first. NextResult moves on to the INSERT, whose two
    // rows give the affected count, and nothing is left after it.
    EXPECT_TRUE(session.GetHasMoreResults());
    ASSERT_TRUE(session.NextResult());
    EXPECT_EQ(session.GetAffectedRows(), 2u);
    EXPECT_FALSE(session.GetHasMoreResults());
    try {
      // Id 1 is already in the table, so the primary key rejects the row and the native error must
      // map to the unique-key kind.
      session.Query(RawByteString("INSERT INTO t VALUES (1)"));
      ADD_FAILURE() << "no error";
    } catch (const EMySQLNativeException& e) {
      EXPECT_EQ(e.GetKind(), TQXCommandExceptionKind::ekUKViolated);
      EXPECT_EQ(e.GetMySQLErrors(0)->GetSQLState(), u"23000");
    }
    session.Query(RawByteString("DROP DATABASE qx_embedded"));
  }
  lib.Unload();
  EXPECT_FALSE(lib.GetMySQLEmbeddedInit());
  EXPECT_EQ(lib.GethDLL(), nullptr);
}

}  // namespace
}  // namespace QuonixTest
