// The remote monitor client against the protocol's server in the same process: the order of the
// packets, paths and handles, filtering, a monitor that is absent, goes away or reads slowly,
// secrets and long texts.
#include "RtlFiles.h"
#include "RtlOS.h"
#include "uQXMoniClientTest_fixture.h"
#include "../moni/uQXMoniTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using EK = TQXMoniEventKind;
using ES = TQXMoniEventStep;
using IK = TQXMoniAdapterItemKind;

IPtr<TLineRecorder> RecordOutput(const IPtr<IQXMoniRemoteClient>& AClient) {
  IPtr<TLineRecorder> rec(new TLineRecorder());
  AClient->SetOutputHandler(rec.Get());
  return rec;
}

}  // namespace

// A whole session: the connect packet first (program path, ";", the name, also an empty one),
// registrations with dotted paths and new handles, notifies and item updates that the server
// matches to their paths, kinds outside EventKinds left out, the disconnect packet last.
TEST(MoniRemoteClient, ASessionArrivesInOrderWithPathsAndHandles) {
  for (const char16_t* name : {u"Main", u""}) {
    SCOPED_TRACE(Utf8Encode(name));
    TTestMonitor monitor;
    IPtr<IQXMoniRemoteClient> client = NewRemoteClient(monitor.Port(), name);
    client->SetEventKinds({EK::ekConnConnect, EK::ekCmdPrepare});
    client->SetTracing(true);
    ASSERT_TRUE(client->GetTracing());

    IPtr<TTracedObject> conn(new TTracedObject(u"Conn"));
    IPtr<TTracedObject> cmd(new TTracedObject(u"Cmd1", conn.Get()));
    conn->Handle = client->RegisterAdapter(conn.Get());
    cmd->Handle = client->RegisterAdapter(cmd.Get());
    cmd->Items = {{u"SQL", Variant(String(u"select 1")), IK::ikSQL}, {u"Rows", Variant(int32_t(3)), IK::ikStat}};
    client->AdapterChanged(cmd.Get());
    client->AdapterChanged(conn.Get());  // no items
    client->Notify(EK::ekCmdPrepare, ES::esStart, cmd.Get(), u"Prepare", {u"@SQL", u"select 1"});
    client->Notify(EK::ekCmdExecute, ES::esStart, cmd.Get(), u"Execute", {});  // filtered out
    client->Notify(EK::ekConnConnect, ES::esProgress, nullptr, u"Plain", {});
    client->UnregisterAdapter(cmd.Get());
    StopWhenSent(client);
    ASSERT_TRUE(monitor.WaitFor(K::ptDisConnectClient));

    const std::vector<TReceived> items = monitor.Items();
    // The server reports what is still registered (Conn) before the disconnect.
    EXPECT_EQ(monitor.Events(), (std::vector<K>{K::ptConnectClient, K::ptRegisterAdapter, K::ptRegisterAdapter,
                                                K::ptUpdateAdapter, K::ptUpdateAdapter, K::ptNotify, K::ptNotify,
                                                K::ptUnRegisterAdapter, K::ptUnRegisterAdapter, K::ptDisConnectClient}));
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].Message, GetProgramPath() + u";" + name);
    EXPECT_EQ(items[0].ProcessID, GetCurrentProcessId());
    EXPECT_EQ(items[0].MonitorID, AsRemote(client)->GetMonitorID());
    EXPECT_EQ(items[1].Path, u"Conn");
    EXPECT_EQ(items[2].Path, u"Conn.Cmd1");
    EXPECT_EQ(items[2].Handle, items[1].Handle + 1);
    EXPECT_EQ(items[3].Path, String());  // the server keeps no path for updates
    EXPECT_EQ(items[3].AllText(), u"||SQL|select 1|0|Rows|3|2");
    EXPECT_TRUE(VarIsArray(items[4].Args));
    EXPECT_EQ(VarArrayHighBound(items[4].Args, 1), -1);
    EXPECT_EQ(items[5].Path, u"Conn.Cmd1");
    EXPECT_EQ(items[5].Kind, EK::ekCmdPrepare);
    EXPECT_EQ(items[5].AllText(), u"Prepare|Conn.Cmd1|@SQL|select 1");
    EXPECT_EQ(items[6].Handle, 0u);
    EXPECT_EQ(items[6].Path, String());
    EXPECT_EQ(items[7].Path, u"Conn.Cmd1");
    for (const TReceived& r : items) EXPECT_EQ(r.MonitorID, items[0].MonitorID);
  }
}

// Switching off right after tracing sends what the application traced first, in order, and the
// disconnect packet after it.
TEST(MoniRemoteClient, SwitchingOffSendsWhatWaitsBeforeTheDisconnect) {
  TTestMonitor monitor;
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(monitor.Port());
  client->SetTracing(true);
  ASSERT_TRUE(client->GetTracing());
  constexpr int C_Lines = 300;
  for (int i = 0; i < C_Lines; ++i) client->Notify(EK::ekCmdExecute, ES::esProgress, nullptr, IntToStr(i), {});
  client->SetTracing(false);
  ASSERT_TRUE(monitor.WaitFor(K::ptDisConnectClient));
  const std::vector<TReceived> items = monitor.Items();
  ASSERT_EQ(items.size(), static_cast<size_t>(C_Lines) + 2);
  for (int i = 0; i < C_Lines; ++i) EXPECT_EQ(items[static_cast<size_t>(i) + 1].Message, IntToStr(i));
  EXPECT_EQ(items.back().Event, K::ptDisConnectClient);
}

// Not tracing, the adapter operations register nothing and answer 0.
TEST(MoniRemoteClient, NotTracingRegistersNothing) {
  TTestMonitor monitor;
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(monitor.Port());
  IPtr<TTracedObject> obj(new TTracedObject(u"Conn"));
  EXPECT_EQ(client->RegisterAdapter(obj.Get()), 0u);
  obj->Handle = 7;
  client->AdapterChanged(obj.Get());
  client->Notify(EK::ekConnConnect, ES::esProgress, obj.Get(), u"Hello", {});
  Sleep(50);
  EXPECT_TRUE(monitor.Items().empty());
}

// Objects with equal paths share one handle; the monitor keeps the path until the last of them
// goes, so notifies of the one left still carry it.
TEST(MoniRemoteClient, EqualPathsShareAHandleUntilTheLastGoes) {
  TTestMonitor monitor;
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(monitor.Port());
  client->SetTracing(true);
  IPtr<TTracedObject> a(new TTracedObject(u"Cmd")), b(new TTracedObject(u"Cmd")), c(new TTracedObject(u"Other"));
  a->Handle = client->RegisterAdapter(a.Get());
  b->Handle = client->RegisterAdapter(b.Get());
  c->Handle = client->RegisterAdapter(c.Get());
  EXPECT_EQ(a->Handle, b->Handle);
  EXPECT_NE(a->Handle, c->Handle);
  client->UnregisterAdapter(a.Get());
  client->Notify(EK::ekCmdPrepare, ES::esProgress, b.Get(), u"Still here", {});
  client->UnregisterAdapter(b.Get());
  client->Notify(EK::ekCmdPrepare, ES::esProgress, b.Get(), u"Gone", {});
  StopWhenSent(client);
  ASSERT_TRUE(monitor.WaitFor(K::ptDisConnectClient));
  const std::vector<K> events = monitor.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), K::ptRegisterAdapter), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), K::ptUnRegisterAdapter), 1 + 1);  // b's, and c's at the end
  EXPECT_EQ(monitor.Notifies(u"Still here").at(0).Path, u"Cmd");
  EXPECT_EQ(monitor.Notifies(u"Gone").at(0).Path, String());
}

// Nobody listens: the switch returns at once, tracing stays off, the reason goes to the output
// handler, and the latch holds further attempts off until ResetFailure.
TEST(MoniRemoteClient, NoMonitorFailsQuicklyAndLatches) {
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(FreePort());
  IPtr<TLineRecorder> output = RecordOutput(client);
  const uint64_t start = GetTickCount64Ms();
  client->SetTracing(true);
  EXPECT_LT(GetTickCount64Ms() - start, 1000u);
  EXPECT_FALSE(client->GetTracing());
  EXPECT_TRUE(AsRemote(client)->GetFailure());
  EXPECT_NE(output->Last().Message.find(u"No monitor listens at 127.0.0.1:"), String::npos);

  TTestMonitor monitor;
  client->SetPort(monitor.Port());
  client->SetTracing(true);
  EXPECT_FALSE(client->GetTracing()) << "the latch holds";
  client->ResetFailure();
  client->SetTracing(true);
  EXPECT_TRUE(client->GetTracing());
  client->SetTracing(false);
  EXPECT_TRUE(monitor.WaitFor(K::ptDisConnectClient));
  EXPECT_EQ(monitor.Events().front(), K::ptConnectClient);
}

// A monitor that never answers the connection request is given up after Timeout, not after the
// system's own minutes: a listener whose backlog is full drops further requests.
TEST(MoniRemoteClient, AMonitorThatDoesNotAnswerIsBoundedByTheTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(ntohs(addr.sin_port));
  client->SetTimeout(300);
  const uint64_t start = GetTickCount64Ms();
  client->SetTracing(true);
  const uint64_t took = GetTickCount64Ms() - start;
  EXPECT_GE(took, 250u) << "the backlog did not hold the request back";
  EXPECT_LT(took, 1500u);
  EXPECT_FALSE(client->GetTracing());
  for (int h : fillers) ::close(h);
  ::close(listener);
}

// The monitor closing the connection switches tracing off (no latch, no reconnection); tracing
// on again connects anew.
TEST(MoniRemoteClient, TheMonitorClosingSwitchesTracingOff) {
  TTestMonitor monitor;
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(monitor.Port());
  client->SetTracing(true);
  ASSERT_TRUE(monitor.WaitFor(K::ptConnectClient));
  monitor.Stop();
  EXPECT_TRUE(WaitUntil([&] { return !client->GetTracing(); }));
  EXPECT_FALSE(AsRemote(client)->GetFailure());
  client->Notify(EK::ekConnConnect, ES::esProgress, nullptr, u"Lost", {});

  monitor.Start();
  Sleep(150);
  const std::vector<K> events = monitor.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), K::ptConnectClient), 1) << "no reconnection of its own";
  client->SetPort(monitor.Port());
  client->SetTracing(true);
  EXPECT_TRUE(client->GetTracing());
  client->Notify(EK::ekConnConnect, ES::esProgress, nullptr, u"Back", {});
  StopWhenSent(client);
  ASSERT_TRUE(monitor.WaitFor(K::ptConnectClient, 2));
  ASSERT_TRUE(monitor.WaitFor(K::ptNotify));
  EXPECT_TRUE(monitor.Notifies(u"Lost").empty());
  EXPECT_EQ(monitor.Notifies(u"Back").size(), 1u);
}

// A monitor that stops reading: a posting thread waits about 10 ms at most, the queue drops
// beyond its limit, and switching off still ends within the time-out.
TEST(MoniRemoteClient, AMonitorThatStopsReadingHoldsNobodyLong) {
  TRawListener listener;
  listener.Reading = false;
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(listener.Port());
  client->SetTimeout(3000);
  client->SetTracing(true);
  ASSERT_TRUE(client->GetTracing());
  const String big(16 * 1024, u'x');  // fills the socket's buffers soon
  uint64_t slowest = 0;
  int most = 0;
  // Beyond 100 waiting items every posting waits; beyond 1000 the queue drops what waits.
  for (int i = 0; i < 1200; ++i) {
    const uint64_t t0 = GetTickCount64Ms();
    client->Notify(EK::ekCmdExecute, ES::esProgress, nullptr, big, {});
    slowest = std::max(slowest, GetTickCount64Ms() - t0);
    most = std::max(most, AsRemote(client)->GetQueue().Count());
  }
  // About 10 ms of waiting at most. The bound is generous for a loaded machine and still half
  // the time-out a send to the stalled monitor would hold a posting for.
  EXPECT_LE(slowest, 1500u) << "about 10 ms at most per posting";
  EXPECT_EQ(most, C_QX_Mon_QueueDropCount + 1);
  EXPECT_LT(AsRemote(client)->GetQueue().Count(), most) << "dropped";
  const uint64_t t0 = GetTickCount64Ms();
  client->SetTracing(false);
  EXPECT_LT(GetTickCount64Ms() - t0, 6000u) << "one time-out for the write in progress, not a hang";
  EXPECT_FALSE(client->GetTracing());
}

// No secret reaches the wire or the output handler: messages, text arguments, values of pairs
// named like secrets, item values.
TEST(MoniRemoteClient, SecretsNeverLeaveTheProcess) {
  TTestMonitor monitor;
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(monitor.Port());
  IPtr<TLineRecorder> output = RecordOutput(client);
  client->SetTracing(true);
  IPtr<TTracedObject> cmd(new TTracedObject(u"Cmd"));
  cmd->Handle = client->RegisterAdapter(cmd.Get());
  const AnsiString ansi = "Server=x;PWD=tiger1";
  client->Notify(EK::ekConnConnect, ES::esStart, cmd.Get(), u"Open User_Name=a;Password=tiger2",
                 {u"Password", u"tiger3", u"@SQL", u"PWD=tiger4", u"Text", ansi, u"NewPassword", 12345678,
                  u"Odd", u"Password=tiger5"});
  cmd->Items = {{u"PASSWORD", Variant(String(u"tiger6")), IK::ikParam},
                {u"Conn", Variant(AnsiString("Password=tiger7")), IK::ikStat},
                {u"Text", Variant(String(u"Database=db;Pwd=tiger8")), IK::ikSQL}};
  client->AdapterChanged(cmd.Get());
  StopWhenSent(client);
  ASSERT_TRUE(monitor.WaitFor(K::ptDisConnectClient));
  int checked = 0;
  for (const TReceived& r : monitor.Items()) {
    EXPECT_EQ(r.AllText().find(u"tiger"), String::npos) << Utf8Encode(r.AllText());
    EXPECT_EQ(r.AllText().find(u"12345678"), String::npos) << Utf8Encode(r.AllText());
    checked += r.AllText().find(u"*****") != String::npos;
  }
  EXPECT_EQ(checked, 2) << "the notify and the update carry masked values";
  EXPECT_EQ(output->Last().Message, u"Open User_Name=a;Password=*****");
}

// Texts longer than a packet may carry are cut and marked (never inside a surrogate pair), and
// the packet stays below the limit the monitor enforces, so the connection lives on.
TEST(MoniRemoteClient, LongTextsAreCutToFitAPacket) {
  TTestMonitor monitor;
  IPtr<IQXMoniRemoteClient> client = NewRemoteClient(monitor.Port());
  client->SetTracing(true);
  String pairs = u"x";  // the pairs start at odd positions, so a plain cut would split one
  for (size_t i = 0; i < C_QX_MoniRemoteMaxText; ++i) pairs += u"\U0001F600";
  const String arg(C_QX_MoniRemoteMaxText, u'a');
  // Twenty texts of the largest length: more than one packet holds together.
  client->Notify(EK::ekCmdPrepare, ES::esProgress, nullptr, pairs,
                 {u"A", arg, u"B", arg, u"C", arg, u"D", arg, u"E", arg, u"F", arg, u"G", arg, u"H", arg, u"I", arg,
                  u"J", arg});
  client->Notify(EK::ekCmdPrepare, ES::esProgress, nullptr, u"After", {});
  StopWhenSent(client);
  ASSERT_TRUE(monitor.WaitFor(K::ptDisConnectClient));
  ASSERT_EQ(monitor.Notifies(u"After").size(), 1u) << "the connection lived on";
  const TReceived first = monitor.Items().at(1);
  ASSERT_EQ(first.Event, K::ptNotify);
  const size_t cut = first.Message.find(u"... [cut: ");
  ASSERT_NE(cut, String::npos);
  EXPECT_EQ(cut % 2, 1u) << "no half of a surrogate pair";
  EXPECT_LT(cut, C_QX_MoniRemoteMaxText);
  const String last = VarToStr(VarArrayGet(first.Args, 19));
  EXPECT_NE(last.find(u"more characters]"), String::npos) << "the budget ran out before the last text";
}

// The link aims the process's client at the loopback monitor; only another host is stored with
// the form.
TEST(MoniRemoteClientLink, TheHostIsStoredUnlessItIsTheLoopback) {
  TQXMoniRemoteClientLink link;
  EXPECT_EQ(link.GetRemoteClient()->GetHost(), u"127.0.0.1");
  EXPECT_EQ(link.GetPort(), C_QX_Mon_DefaultPort);
  EXPECT_EQ(link.GetTimeout(), C_QX_MoniRemoteDefaultTimeout);
  const TPropInfo& host = *GetPropInfo(&link, u"Host");
  const struct {
    const char16_t* Host;
    bool Stored;
  } cases[] = {{u"127.0.0.1", false}, {u"localhost", false}, {u"LocalHost", false}, {u"monitor.lan", true},
               {u"127.0.0.2", true}};
  for (const auto& c : cases) {
    link.SetHost(c.Host);
    EXPECT_EQ(IsStoredProp(&link, host), c.Stored) << Utf8Encode(c.Host);
  }
  link.SetHost(C_QX_MoniRemoteDefaultHost);
}
