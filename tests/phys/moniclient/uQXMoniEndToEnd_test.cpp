// Tracing from end to end: a connection of the fake driver whose definition names its monitor
// client traces open, prepare, fetch and its items; the remote client's packets reach the
// protocol's server with the connection's and the command's paths, and no secret of the
// definition, the connection text or the parameters gets through.
#include <gtest/gtest.h>

#include <functional>

#include "RtlFiles.h"
#include "uQXDatSManager.h"
#include "uQXMoniClientTest_fixture.h"
#include "uQXMoniFlatFile.h"
#include "../moni/uQXMoniTest_fixture.h"
#include "uQXPhysTestDriver.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

// Opens a connection of the definition text, runs a parameterized query to its end and lets
// everything go.
void RunTracedWork(const String& ADefText) {
  TTestManagerScope scope;
  TTestResultSet numbers;
  numbers.Columns = {{u"ID", TQXDataType::dtInt32}};
  numbers.Rows = {{Variant(1)}, {Variant(2)}};
  TestDriverScript().ResultSets = {numbers};
  IPtr<IQXStanConnectionDef> def = AddConnectionDef(scope, u"Orders", ADefText);
  IPtr<IQXPhysConnection> conn = MakeConnection(scope, def.Get());
  TopOptions(conn)->SetSilentMode(true);
  conn->Open();
  IPtr<IQXPhysCommand> cmd;
  conn->CreateCommand(cmd);
  cmd->SetCommandText(u"SELECT * FROM T WHERE PWD = :PASSWORD");
  cmd->GetParams()->FindParam(u"PASSWORD")->SetAsVariant(Variant(String(u"tiger3")));
  cmd->Prepare(String(), true);
  cmd->Open(true);
  auto table = std::make_unique<TQXDatSTable>(u"T");
  table->GetColumns()->Add(u"ID", TQXDataType::dtInt32);
  cmd->Fetch(table.get(), true, true);
  cmd = nullptr;
  conn->Close();
  TestDriverScript().Reset();
}

// What each kind of client delivered: one text per event.
struct TClientKind {
  const char16_t* MonitorBy;
  std::function<std::vector<String>()> Run;  // switches the client on, runs the work, collects
};

const char16_t C_Secrets[] = u"User_Name=scott;Password=tiger1;Server={a;PWD=tiger2}";

std::vector<String> ViaRemote() {
  TTestMonitor monitor;
  IPtr<IQXMoniRemoteClient> client;
  QXCreateInterface(client);
  client->SetPort(monitor.Port());
  client->SetTracing(true);
  RunTracedWork(u"DriverID=Test;MonitorBy=Remote;" + String(C_Secrets));
  StopWhenSent(client);
  client->SetPort(C_QX_Mon_DefaultPort);
  EXPECT_TRUE(monitor.WaitFor(K::ptDisConnectClient));

  // Paths: the connection's notifies carry its registered path, the command's a path below it.
  const std::vector<TReceived> items = monitor.Items();
  String connPath, cmdPath;
  for (const TReceived& r : items) {
    if (r.Event != K::ptNotify) continue;
    if (r.Message == u"Open" && r.Kind == TQXMoniEventKind::ekConnConnect && connPath.empty()) connPath = r.Path;
    if (r.Message == u"Prepare" && cmdPath.empty()) cmdPath = r.Path;
  }
  EXPECT_FALSE(connPath.empty());
  EXPECT_EQ(cmdPath.rfind(connPath + u".", 0), 0u) << Utf8Encode(cmdPath);
  bool registered = false, updated = false;
  for (const TReceived& r : items) {
    registered |= r.Event == K::ptRegisterAdapter && r.Path == cmdPath;
    updated |= r.Event == K::ptUpdateAdapter && r.Handle != 0;
  }
  EXPECT_TRUE(registered && updated);

  std::vector<String> texts;
  for (const TReceived& r : items) texts.push_back(r.AllText());
  return texts;
}

std::vector<String> ViaCustom() {
  IPtr<IQXMoniCustomClient> client;
  QXCreateInterface(client);
  IPtr<TLineRecorder> output(new TLineRecorder());
  client->SetOutputHandler(output.Get());
  client->SetTracing(true);
  RunTracedWork(u"DriverID=Test;MonitorBy=Custom;" + String(C_Secrets));
  client->SetTracing(false);
  client->SetOutputHandler(nullptr);
  return output->Messages();
}

std::vector<String> ViaFlatFile() {
  TTempDir dir;
  IPtr<IQXMoniFlatFileClient> client;
  QXCreateInterface(client);
  const String old = client->GetFileName();
  client->SetFileName(dir.Path("trace.txt"));
  client->SetTracing(true);
  RunTracedWork(u"DriverID=Test;MonitorBy=FlatFile;" + String(C_Secrets));
  client->SetTracing(false);
  client->SetFileName(old);
  return ReadTraceFile(dir.Path("trace.txt")).Lines;
}

}  // namespace

TEST(MoniEndToEnd, EachClientKindTracesTheWorkOfAConnection) {
  const TClientKind kinds[] = {{u"Remote", ViaRemote}, {u"Custom", ViaCustom}, {u"FlatFile", ViaFlatFile}};
  for (const TClientKind& kind : kinds) {
    SCOPED_TRACE(Utf8Encode(kind.MonitorBy));
    const std::vector<String> texts = kind.Run();
    for (const char16_t* step : {u"Open", u"Prepare", u"Fetch"}) {
      const bool found = std::any_of(texts.begin(), texts.end(), [&](const String& t) { return t.find(step) != String::npos; });
      EXPECT_TRUE(found) << Utf8Encode(step);
    }
    for (const String& t : texts) EXPECT_EQ(t.find(u"tiger"), String::npos) << Utf8Encode(t);
  }
}
