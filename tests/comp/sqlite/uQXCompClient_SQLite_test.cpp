// The manager and the connection component over real SQLite files: connecting by a saved
// definition's name, by driver and parameters and by connection string; definition option keys;
// transactions; the flat-file trace of a login with a typed password.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RtlFiles.h"
#include "RtlString.h"
#include "RtlVariant.h"
#include "uQXCompClient.h"
#include "uQXDatSManager.h"
#include "uQXMoniFlatFile.h"
#include "uQXStanCipher.h"
#include "uQXStanFactory.h"
#include "../uQXCompClient_Login_fixture.h"
#include "uQXCompClient_SQLite_fixture.h"

using namespace Quonix;

namespace {

using namespace QuonixTest;

// Reads in binary so the bytes come back unchanged. A file that cannot be opened yields an empty
// string rather than an error, so the caller has to check for emptiness.
std::string FileBytes(const String& AFile) {
  std::ifstream in(Utf8Encode(AFile), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(CompSQLite, ConnectsByDefinitionNameByDriverAndParametersAndByConnectionString) {
  // The definition holds only the driver and the Database parameter, so the cases that go by
  // definition and those that spell out the parameters all lead to the same file.
  SaveDefinition(u"Orders", {});
  FManager->RefreshConnectionDefFile();  // read back from the file
  struct Case {
    const char* What;
    std::function<void(TQXConnection&)> Setup;
  };
  const Case cases[] = {
      {"definition name", [](TQXConnection& C) { C.SetConnectionDefName(u"Orders"); }},
      {"connection name naming a definition", [](TQXConnection& C) { C.SetConnectionName(u"Orders"); }},
      {"driver and parameters",
       [this](TQXConnection& C) {
         C.SetDriverName(u"SQLite");
         C.GetParams()->SetValues(u"Database", FDatabase);
       }},
      {"connection string", [this](TQXConnection& C) { C.SetConnectionString(u"DriverID=SQLite;Database=" + FDatabase); }},
      {"connection string of a definition", [](TQXConnection& C) { C.SetConnectionString(u"Orders"); }},
  };
  // Counts rows across the cases: only the first connection creates T, and each case adds one row
  // to those before it. The third case, for instance, inserts 3 and must count 3; a connection
  // that opened another file would find no T there.
  int rows = 0;
  for (const Case& c : cases) {
    TQXConnection conn;
    c.Setup(conn);
    conn.SetLoginPrompt(false);
    conn.Open();
    ASSERT_TRUE(conn.GetConnected()) << c.What;
    EXPECT_EQ(conn.GetRDBMSKind(), TQXRDBMSKind::mkSQLite) << c.What;
    if (rows == 0) RunSQL(conn, u"CREATE TABLE T (ID INTEGER)");
    RunSQL(conn, u"INSERT INTO T VALUES (" + IntToStr(++rows) + u")");
    EXPECT_EQ(Value(conn, u"SELECT count(*) FROM T"), IntToStr(rows)) << c.What << ": the one file";
  }
}

TEST_F(CompSQLite, DefinitionOptionKeysOverrideTheComponentsOwn) {
  SaveDefinition(u"Tuned", {u"fetchoptions.RowsetSize=7", u"resourceoptions.KeepConnection=False"});
  TQXConnection conn;
  conn.SetConnectionDefName(u"Tuned");
  // The component's own value still reads 20 before Open, although the definition is already
  // named; the definition's keys take effect on opening, when 7 replaces 20.
  conn.GetFetchOptions()->SetRowsetSize(20);
  EXPECT_EQ(conn.GetFetchOptions()->GetRowsetSize(), 20);
  EXPECT_TRUE(conn.GetTopResourceOptions()->GetKeepConnection());
  conn.Open();
  EXPECT_EQ(conn.GetFetchOptions()->GetRowsetSize(), 7);
  EXPECT_FALSE(conn.GetTopResourceOptions()->GetKeepConnection());
  EXPECT_EQ(conn.GetFetchOptions()->GetMode(), FManager->GetFetchOptions()->GetMode()) << "the rest from the manager";
}

TEST_F(CompSQLite, TransactionsCommitAndRollBackWithTheirEvents) {
  SaveDefinition(u"Tx", {});
  TQXConnection conn, reader;
  conn.SetConnectionDefName(u"Tx");
  reader.SetConnectionDefName(u"Tx");
  std::vector<String> events;
  conn.AfterCommit = [&](TObject*) { events.push_back(u"commit"); };
  conn.AfterRollback = [&](TObject*) { events.push_back(u"rollback"); };
  conn.Open();
  // Created before StartTransaction because SQLite rolls back table creation too: inside the first
  // transaction, T would vanish with row 1 and the second INSERT would fail.
  RunSQL(conn, u"CREATE TABLE T (ID INTEGER)");
  conn.StartTransaction();
  RunSQL(conn, u"INSERT INTO T VALUES (1)");
  conn.Rollback();
  conn.StartTransaction();
  RunSQL(conn, u"INSERT INTO T VALUES (2)");
  EXPECT_TRUE(conn.GetInTransaction());
  conn.Commit();
  EXPECT_FALSE(conn.GetInTransaction());
  // Opened only after the commit, the second connection reads what was committed: 2 alone, where a
  // surviving row 1 would give both numbers.
  reader.Open();
  EXPECT_EQ(Value(reader, u"SELECT group_concat(ID) FROM T"), u"2");
  EXPECT_EQ(events, (std::vector<String>{u"rollback", u"commit"}));
}

// A password typed into the login dialog keys the encrypted file, leaves Params afterwards and
// never reaches the trace file.
TEST_F(CompSQLite, ATypedPasswordOpensTheFileAndStaysOutOfParamsAndTrace) {
  // The added semicolon lets find succeed on a list of one: A becomes A; and yields A, just as A;B
  // does.
  const String cipher = [] {
    const String all = QXCipherGetClasses() + u";";
    return all.substr(0, all.find(u';'));
  }();
  const String secret = u"Ty9ed-Secret-77";
  QuonixTest::TLoginDialogScope dialogs;
  QuonixTest::TStubLoginDialog::Password = secret;
  const String traceFile = NewFile(u"qxcomptrace");
  {
    TQXMoniFlatFileClientLink trace;
    const String oldFile = trace.GetFileName();
    trace.SetFileName(traceFile);
    // Tracing starts before the connection exists, so the login itself falls inside the traced
    // span.
    trace.SetTracing(true);
    {
      TQXConnection conn;
      conn.SetConnectionString(u"DriverID=SQLite;MonitorBy=FlatFile;Encrypt=" + cipher + u";Database=" + FDatabase);
      conn.Open();
      // SQLite writes no page to a new database until the first change; without this table the
      // file would stay empty, and the later open without a password would have nothing encrypted
      // to fail on.
      RunSQL(conn, u"CREATE TABLE T (ID INTEGER)");
      EXPECT_EQ(conn.GetParams()->IndexOfName(u"Password"), -1);
      conn.Close();

      // The file needs the key: without a password the dialog-less open fails.
      conn.SetLoginPrompt(false);
      EXPECT_ANY_THROW(conn.Open());
      conn.Open(String(), secret);
      EXPECT_EQ(Value(conn, u"SELECT count(*) FROM T"), u"0");
    }
    trace.SetTracing(false);
    trace.SetFileName(oldFile);
  }
  const std::string bytes = FileBytes(traceFile);
  // An empty trace would pass the search below without proving anything.
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find(Utf8Encode(secret)), std::string::npos);
}
