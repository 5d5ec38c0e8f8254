// The data mover into a MariaDB server of the test's own that is killed while rows move with a
// commit interval: the move ends with the lost connection's coded error; nothing crashes (the
// lost connection closed the destination under the row it was posting).
#include <gtest/gtest.h>

#include <chrono>

#include "../../drivers/uQXTestLocalServer_fixture.h"
#include "RtlFiles.h"
#include "RtlString.h"
#include "uQXCompClient.h"
#include "uQXCompDataMove.h"
#include "uQXPhysMySQL.h"

namespace QuonixTest {
namespace {

using namespace Quonix;

class CompMySQLServerLoss : public testing::Test {
 protected:
  void SetUp() override {
    Params = Server.Start();
    FManager = std::make_unique<TQXManager>();
    FManager->Open();
    FDefsFile = CreateTempFile(GetTempDir(), u"qxcompmylossdefs");
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(FDefsFile);
    Conn = std::make_unique<TQXConnection>();
    Conn->SetDriverName(u"MySQL");
    TStrings* params = Conn->GetParams();
    params->SetValues(u"Server", Utf8Decode(Params.Host));
    params->SetValues(u"Port", IntToStr(Params.Port));
    params->SetValues(u"User_Name", Utf8Decode(Params.User));
    params->SetValues(u"Password", Utf8Decode(Params.Password));
    params->SetValues(u"Database", Utf8Decode(Params.Database));
    Conn->SetLoginPrompt(false);
    Conn->GetResourceOptions()->SetSilentMode(true);
    Conn->Open();
  }
  void TearDown() override {
    Conn.reset();
    FManager->GetConnectionDefs()->Clear();
    FManager->SetConnectionDefFileName(String());
    FManager.reset();
    QXCompClientFinalize();
    DeleteFile(FDefsFile);
    DeleteFile(FDefsFile + u".lock");
    for (const String& file : FFiles) DeleteFile(file);
  }

  TQXPhysMySQLDriverLink FLink;
  TTestLocalServer Server{"mariadb", "mysqld.pid"};
  TTestServiceParams Params;
  std::unique_ptr<TQXConnection> Conn;
  std::unique_ptr<TQXManager> FManager;
  String FDefsFile;
  std::vector<String> FFiles;
};

TEST_F(CompMySQLServerLoss, AMoveWithACommitIntervalWhoseServerIsKilledEndsWithACodedError) {
  Conn->ExecSQL(u"CREATE TABLE d (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB");
  // Each row takes a while, so the server dies in the middle of the move.
  Conn->ExecSQL(u"CREATE TRIGGER d_slow BEFORE INSERT ON d FOR EACH ROW SET @slept = SLEEP(0.02)");
  TQXMemTable source;
  source.GetFieldDefs()->Add(u"id", TFieldType::ftInteger, 0, true);
  source.GetFieldDefs()->Add(u"v", TFieldType::ftWideString, 20);
  source.CreateDataSet();
  for (int i = 1; i <= 2000; ++i) {
    source.Append();
    source.FieldByName(u"id")->SetAsInteger(i);
    source.FieldByName(u"v")->SetAsString(u"row " + IntToStr(i));
    source.Post();
  }
  source.MergeChangeLog();
  source.First();
  TQXQuery dest;
  dest.SetConnection(Conn.get());
  dest.GetSQL()->SetText(u"SELECT id, v FROM d");
  TQXDataMove move;
  move.SetSource(&source);
  move.SetDestination(&dest);
  move.SetCommitCount(10);
  const TTestServerLoss loss = QXRunKilled(Server, [] { return true; }, [&] { move.Execute(); },
                                           std::chrono::seconds(1));
  ASSERT_TRUE(loss.Killed);
  EXPECT_NE(loss.Code, 0);
  EXPECT_EQ(loss.Kind, TQXCommandExceptionKind::ekServerGone);
  // The move stops at the loss, the rows before it counted as written.
  EXPECT_LT(move.GetWriteCount(), 2000);
  EXPECT_EQ(move.GetReadCount(), move.GetWriteCount() + move.GetExceptionCount());
  EXPECT_LT(loss.AfterKill, std::chrono::seconds(10));
}

}  // namespace
}  // namespace QuonixTest
