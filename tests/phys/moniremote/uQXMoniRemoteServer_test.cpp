/*
 * Drives a TQXMoniRemoteServer through loopback TCP sockets and checks what its OnMessage and
 * OnError handlers are given. The fixture's handlers copy items and errors into two lists guarded
 * by FLock, because they can run on other threads than the test. A test sends packets through a
 * TRawClient, waits until the lists or the server's queue reach a wanted state, then compares a
 * snapshot. Port 0 lets the system choose the port, so BoundPort() is read only after
 * SetTracing(true). SetTracing(false) first delivers what is waiting, unless the handler itself
 * makes the call.
 */
#include "uQXMoniRemoteServer.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "uQXMoniRemoteTest_fixture.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXMoniRemoteQueueEventKind;

// What OnMessage saw of one item.
struct TReceived {
  K Event;
  uint32_t Handle;
  String Path;
  String Message;
  String Host;
  uint32_t ProcessID;
  uint32_t MonitorID;
  // Taken inside the handler, the one place where the delivering thread can be told.
  bool OnMain;
  Variant Args;
};

// One bit for each enum value: with 3 values, (1 << 3) - 1 = 7 sets bits 0 to 2. This holds for
// fewer than 64 values, since a 64-bit one cannot be shifted by 64.
TQXMoniRemoteQueueEventKinds AllKinds() {
  return TQXMoniRemoteQueueEventKinds::FromBits((uint64_t{1} << EnumCount<K>()) - 1);
}

// Declares a main-thread pump for the test's lifetime.
struct TPumpScope {
  TPumpScope() { SetMainThreadPump(true); }
  // Runs the calls still queued for the main thread before the pump is withdrawn. As a local of
  // the test body it goes before the fixture, so the server still exists here.
  ~TPumpScope() {
    while (CheckSynchronize(0)) {
    }
    SetMainThreadPump(false);
  }
};

// Each test gets a new fixture with an idle server, sets the limits it needs and starts the server
// itself.
class MoniRemoteServer : public ::testing::Test {
 protected:
  MoniRemoteServer() {
    FServer->SetPort(0);
    // Runs on the receiver's thread, or on the main thread for the synchronized kinds. It copies
    // the fields and keeps no pointer to the item, which the server fills again later. The cast is
    // unchecked and relies on the server passing its own item class.
    FServer->OnMessage = [this](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
      auto* item = static_cast<TQXMoniRemoteServerQueueItem*>(AItem);
      TReceived r{item->FEvent, item->FHandle, item->FPath, item->FMessage, item->FHost, item->FProcessID,
                  item->FMonitorID, IsMainThread(), item->GetArgs()};
      // Sleeps before taking the lock, so the test can still read the lists while the queue builds
      // up behind a slow handler.
      if (FSlowHandler) Sleep(5);
      std::lock_guard g(FLock);
      FReceived.push_back(std::move(r));
    };
    FServer->OnError = [this](TQXMoniRemoteServer*, const String& AHost, const Exception& AError) {
      std::lock_guard g(FLock);
      FErrors.push_back(AHost + u": " + AError.GetMessage());
    };
  }
  // Done in the body, so that the server goes before the lists and the lock its handlers use even
  // if the members are reordered.
  ~MoniRemoteServer() override { FServer.reset(); }

  // Returns a copy, so a caller can walk it without the lock while the handler appends. Two calls
  // in a row may give different lists.
  std::vector<TReceived> Received() {
    std::lock_guard g(FLock);
    return FReceived;
  }
  std::vector<K> Events() {
    std::vector<K> r;
    for (const TReceived& i : Received()) r.push_back(i.Event);
    return r;
  }
  // Leaves FErrors as it is, which is why tests that loop over cases compare the error count with
  // the one noted before the case.
  void ClearReceived() {
    std::lock_guard g(FLock);
    FReceived.clear();
  }
  std::vector<String> Errors() {
    std::lock_guard g(FLock);
    return FErrors;
  }
  // More items than asked for also satisfy the wait, so a test that needs an exact number checks
  // the size afterwards. APump is for synchronized kinds: the waiting thread is then the main one
  // and has to run the queued deliveries itself.
  bool WaitForItems(size_t ACount, bool APump = false) {
    return WaitUntil([&] { return Received().size() >= ACount; }, APump);
  }
  // A client that has sent its connect packet.
  std::unique_ptr<TRawClient> Connect(uint32_t AProcessID = 4711) {
    auto c = std::make_unique<TRawClient>(FServer->BoundPort());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(c->Connected);
    auto connect = NewItem(K::ptConnectClient, 0, u"/usr/bin/app;Demo");
    // The tests tell connections apart by this number, since the host is the same for them.
    connect->FProcessID = AProcessID;
    c->Send(*connect);
    return c;
  }

  std::mutex FLock;
  std::vector<TReceived> FReceived;
  std::vector<String> FErrors;
  // Atomic because the test sets it while the handler may be reading it on another thread.
  std::atomic<bool> FSlowHandler{false};
  // Freed first: stopping still delivers to the handlers above.
  std::unique_ptr<TQXMoniRemoteServer> FServer = std::make_unique<TQXMoniRemoteServer>();
};

// The path comes from the connection's registrations, looked up by handle. After 7 is registered
// as "Conn.Cmd", its notify and its unregister item carry that path. Handle 0, an update item, and
// a notify for 7 after its unregistration have an empty one.
TEST_F(MoniRemoteServer, ItemsCarryThePathsAndTheIdentityOfTheirConnection) {
  FServer->SetTracing(true);
  ASSERT_NE(FServer->BoundPort(), 0);
  EXPECT_EQ(FServer->GetBindAddress(), u"127.0.0.1");
  std::unique_ptr<TRawClient> c = Connect();
  c->Send(*NewItem(K::ptRegisterAdapter, 7, u"Conn.Cmd"));
  auto notify = NewItem(K::ptNotify, 7, u"Prepare");
  const String sql = u"select 1";
  notify->SetArgs({u"@SQL", sql});
  c->Send(*notify);
  c->Send(*NewItem(K::ptNotify, 0, u"Loose"));
  auto update = NewItem(K::ptUpdateAdapter, 7);
  update->SetArgs(VarArrayOf({Variant(String(u"Rows")), Variant(3), Variant(uint8_t{2})}));
  c->Send(*update);
  c->Send(*NewItem(K::ptUnRegisterAdapter, 7));
  c->Send(*NewItem(K::ptNotify, 7, u"After"));
  auto bye = NewItem(K::ptDisConnectClient);
  bye->FProcessID = 9999;  // the connection's identity counts, not this
  c->Send(*bye);
  // The connect packet and the seven sent here give eight items, one for each.
  ASSERT_TRUE(WaitForItems(8));

  const struct {
    K Event;
    uint32_t Handle;
    const char16_t* Path;
    const char16_t* Message;
  } expected[] = {
      {K::ptConnectClient, 0, u"", u"/usr/bin/app;Demo"},
      {K::ptRegisterAdapter, 7, u"Conn.Cmd", u""},
      {K::ptNotify, 7, u"Conn.Cmd", u"Prepare"},
      {K::ptNotify, 0, u"", u"Loose"},
      {K::ptUpdateAdapter, 7, u"", u""},
      {K::ptUnRegisterAdapter, 7, u"Conn.Cmd", u""},
      {K::ptNotify, 7, u"", u"After"},
      {K::ptDisConnectClient, 0, u"", u""},
  };
  const std::vector<TReceived> got = Received();
  ASSERT_EQ(got.size(), 8u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Event, expected[i].Event);
    EXPECT_EQ(got[i].Handle, expected[i].Handle);
    EXPECT_EQ(got[i].Path, expected[i].Path);
    EXPECT_EQ(got[i].Message, expected[i].Message);
    EXPECT_EQ(got[i].Host, u"127.0.0.1");
    // Each item has the process ID of the connect packet, also the last one, whose own packet said
    // 9999.
    EXPECT_EQ(got[i].ProcessID, 4711u);
    EXPECT_EQ(got[i].MonitorID, 3u);
    // No kind is synchronized here, so the receiver's own thread runs the handler.
    EXPECT_FALSE(got[i].OnMain);
  }
  EXPECT_EQ(VarArrayGet(got[2].Args, 1).AsString(), u"select 1");
  EXPECT_EQ(VarArrayGet(got[4].Args, 2).AsInteger(), 2);
  EXPECT_TRUE(c->ClosedByPeer());  // the disconnect packet closes the connection
  EXPECT_TRUE(Errors().empty());
}

// The client sends four packets and no unregister; the server makes the two missing unregister
// items itself, which gives six.
TEST_F(MoniRemoteServer, ObjectsStillRegisteredAreUnregisteredBeforeTheDisconnectItem) {
  FServer->SetTracing(true);
  std::unique_ptr<TRawClient> c = Connect();
  c->Send(*NewItem(K::ptRegisterAdapter, 1, u"Conn"));
  c->Send(*NewItem(K::ptRegisterAdapter, 2, u"Conn.Cmd"));
  c->Send(*NewItem(K::ptDisConnectClient));
  ASSERT_TRUE(WaitForItems(6));
  const std::vector<TReceived> got = Received();
  EXPECT_EQ(Events(), (std::vector<K>{K::ptConnectClient, K::ptRegisterAdapter, K::ptRegisterAdapter,
                                      K::ptUnRegisterAdapter, K::ptUnRegisterAdapter, K::ptDisConnectClient}));
  // Joining the two paths checks their order as well as their text: the object registered first is
  // unregistered first.
  EXPECT_EQ(got[3].Path + u"|" + got[4].Path, u"Conn|Conn.Cmd");
  // Handles 1 and 2, whichever comes first; the line above settles the order.
  EXPECT_EQ(got[3].Handle + got[4].Handle, 3u);
  EXPECT_EQ(got[3].ProcessID, 4711u);
}

// A connection that ends without its disconnect packet becomes one disconnect item once the
// application has identified itself, whether the peer reset it or closed it.
TEST_F(MoniRemoteServer, ALostConnectionBecomesADisconnectItem) {
  const struct {
    const char* Name;
    bool Identify;
    bool Reset;
  } cases[] = {
      {"reset after connect", true, true},
      {"close after connect", true, false},
      {"reset before connect", false, true},
      {"close before connect", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearReceived();
    FServer->SetTracing(true);
    std::unique_ptr<TRawClient> client;
    if (c.Identify) {
      client = Connect();
      // Stays registered when the connection is lost. Only the disconnect item follows then,
      // without an unregister item, unlike after a disconnect packet.
      client->Send(*NewItem(K::ptRegisterAdapter, 1, u"Conn"));
      ASSERT_TRUE(WaitForItems(2));
    } else {
      client = std::make_unique<TRawClient>(FServer->BoundPort());
    }
    if (c.Reset)
      client->Reset();
    else
      client->Close();
    if (c.Identify) { ASSERT_TRUE(WaitForItems(3)); }
    // Stopping delivers what still waits, so the comparison below would also show an item too
    // many. That matters for the cases without a connect packet, which have nothing to wait for.
    FServer->SetTracing(false);
    EXPECT_EQ(Events(), c.Identify ? (std::vector<K>{K::ptConnectClient, K::ptRegisterAdapter, K::ptDisConnectClient})
                                   : std::vector<K>{});
    EXPECT_TRUE(Errors().empty());
  }
}

TEST_F(MoniRemoteServer, SynchronizedKindsReachTheMainThreadAtMostFivePerCall) {
  TPumpScope pump;
  // With each kind synchronized, the connect item too waits for the main thread: 1 + 12 notifies =
  // 13.
  FServer->SetSynchronize(AllKinds());
  FServer->SetTracing(true);
  std::unique_ptr<TRawClient> c = Connect();
  for (uint32_t i = 0; i < 12; ++i) c->Send(*NewItem(K::ptNotify, 0, IntToStr(static_cast<int>(i))));
  // Nothing is delivered while the main thread does not run its queue.
  ASSERT_TRUE(WaitUntil([&] { return FServer->GetQueue().Count() == 13; }));
  std::vector<size_t> perCall;
  // The limit of ten calls ends the loop when items stay away, so the test fails instead of
  // hanging.
  while (Received().size() < 13 && perCall.size() < 10) {
    const size_t before = Received().size();
    CheckSynchronize(1000);
    perCall.push_back(Received().size() - before);
  }
  // At most five items leave the queue per call: 13 - 5 = 8, 8 - 5 = 3, and the third call takes
  // the last 3.
  EXPECT_EQ(perCall, (std::vector<size_t>{5, 5, 3}));
  for (const TReceived& r : Received()) EXPECT_TRUE(r.OnMain);
  EXPECT_EQ(Received().back().Message, u"11");
}

// Neighbouring items go to different threads here, so an item must be finished on one before the
// next starts on the other; otherwise the recorded order would differ from the sent one.
TEST_F(MoniRemoteServer, OnlyTheSynchronizedKindsGoToTheMainThreadAndTheOrderHolds) {
  TPumpScope pump;
  FServer->SetSynchronize({K::ptNotify});
  FServer->SetTracing(true);
  std::unique_ptr<TRawClient> c = Connect();
  c->Send(*NewItem(K::ptRegisterAdapter, 5, u"Conn"));
  c->Send(*NewItem(K::ptNotify, 5, u"Open"));
  c->Send(*NewItem(K::ptUnRegisterAdapter, 5));
  c->Send(*NewItem(K::ptNotify, 0, u"Done"));
  // Pumps while waiting, since the notifies are delivered only when this thread runs its queue.
  ASSERT_TRUE(WaitForItems(5, true));
  EXPECT_EQ(Events(), (std::vector<K>{K::ptConnectClient, K::ptRegisterAdapter, K::ptNotify,
                                      K::ptUnRegisterAdapter, K::ptNotify}));
  for (const TReceived& r : Received()) EXPECT_EQ(r.OnMain, r.Event == K::ptNotify);
}

TEST_F(MoniRemoteServer, StoppingDeliversEveryWaitingItemFirst) {
  for (const bool synchronized : {true, false}) {
    SCOPED_TRACE(synchronized ? "main thread" : "receiver thread");
    TPumpScope pump;
    ClearReceived();
    FSlowHandler = !synchronized;  // the receiver is still busy when the stop comes
    FServer->SetSynchronize(synchronized ? AllKinds() : TQXMoniRemoteQueueEventKinds());
    FServer->SetTracing(true);
    std::unique_ptr<TRawClient> c = Connect();
    for (int i = 0; i < 30; ++i) c->Send(*NewItem(K::ptNotify, 0, u"x"));
    // All 31 arrived: at most one of them is in the receiver's hand, counted nowhere.
    ASSERT_TRUE(WaitUntil([&] { return Received().size() + FServer->GetQueue().Count() >= 30; }));
    // Something must still be waiting, or the stop below would have nothing to prove.
    ASSERT_GT(FServer->GetQueue().Count(), 0);
    // In the synchronized round this is the main thread and nothing else pumps meanwhile, so the
    // call itself has to see to it that the waiting items are delivered before it returns.
    FServer->SetTracing(false);
    // The 31 items, and the disconnect item of the connection the stop closed.
    EXPECT_EQ(Received().size(), 32u);
    EXPECT_EQ(Received().back().Event, K::ptDisConnectClient);
    EXPECT_EQ(FServer->GetQueue().Count(), 0);
    EXPECT_FALSE(FServer->GetReceiver().Processing());
  }
  FSlowHandler = false;
}

// A stop made inside the handler cannot wait for the receiver, which is the thread running it. The
// items still waiting are therefore kept in the queue and delivered after the next start.
TEST_F(MoniRemoteServer, SwitchingOffFromTheHandlerKeepsTheRestForTheNextStart) {
  // A copy of the fixture's handler, captured by value below: the new handler still records, and
  // it stays valid after the test body ends, when the fixture stops the server.
  const TQXMoniRemoteServerMessageEvent record = FServer->OnMessage;
  FServer->OnMessage = [record](TQXMoniRemoteServer* AServer, TQXMoniRemoteQueueItem* AItem) {
    record(AServer, AItem);
    if (AItem->FMessage == u"stop") AServer->SetTracing(false);
  };
  FServer->SetTracing(true);
  std::unique_ptr<TRawClient> c = Connect();
  c->Send(*NewItem(K::ptNotify, 0, u"stop"));
  EXPECT_TRUE(c->ClosedByPeer());
  // The receiver pauses only after the handler has returned, so the count is read once that has
  // happened.
  ASSERT_TRUE(WaitUntil([&] { return FServer->GetReceiver().Paused(); }));
  EXPECT_EQ(FServer->GetQueue().Count(), 1);  // the closed connection's disconnect item
  // No client connects after this start, so the third item can only be the one kept from the first
  // run.
  FServer->SetTracing(true);
  ASSERT_TRUE(WaitForItems(3));
  EXPECT_EQ(Events(), (std::vector<K>{K::ptConnectClient, K::ptNotify, K::ptDisConnectClient}));
}

TEST_F(MoniRemoteServer, APortInUseLeavesTheServerIdle) {
  FServer->SetTracing(true);
  TQXMoniRemoteServer second;
  second.SetPort(FServer->BoundPort());
  // The failed start must leave tracing off; a server that believed it was running could not be
  // given another port below.
  EXPECT_THROW(second.SetTracing(true), ESocketAddressInUse);
  EXPECT_FALSE(second.GetTracing());
  second.SetPort(0);
  second.SetTracing(true);  // and it can still start on another port
  EXPECT_TRUE(second.GetTracing());
  // A plain try block, because the message is checked too and EXPECT_THROW looks only at the type.
  try {
    FServer->SetPort(FServer->BoundPort() + 1);
    ADD_FAILURE() << "port changed while listening";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.GetMessage(), u"Can't change value while socket is active");
  }
}

TEST_F(MoniRemoteServer, AMalformedPacketClosesOnlyItsConnection) {
  const struct {
    const char* Name;
    TBytes Bytes;
    // Ends the client's sending side after the bytes. Without it the server would go on waiting
    // for the rest of the cut body and would not report the end of the data.
    bool EndSending;
    const char* Error;
  } cases[] = {
      {"oversized length", Hex("00 00 00 02 01 02 03"), false, "exceeds the limit"},
      {"cut body", Hex("64 00 00 00 06 00 00 00 7B"), true, "Encounter EOF [packet body"},
      {"huge count",
       Framed(Hex("03 00 00 00 7B 00 00 00 00 07 00 00 00 66 00 00 00 00 00 00 40 41 7D")), false,
       "Encounter EOF [MSG"},
      {"unknown kind", Framed(Hex("2A 00 00 00 7B 00 00 00 00 7D")), false,
       "Encounter unexpected parameter type [EVT"},
      {"unknown element code",
       Framed(Hex("05 00 00 00 7B 00 00 00 00 07 00 00 00 68 00 00 00 05 00 00 00 00 00 00 00 63 7D")), false,
       "Encounter unexpected parameter type [ARG element code"},
  };
  FServer->SetTracing(true);
  // Opened first and kept through the cases, to show that closing a bad neighbour leaves it alone.
  std::unique_ptr<TRawClient> good = Connect(1);
  ASSERT_TRUE(WaitForItems(1));
  // Items expected so far over all cases: 1 for the good connection's connect, then 3 per case, so
  // 4 after the first and 16 after the fifth.
  size_t expected = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t errors = Errors().size();
    std::unique_ptr<TRawClient> bad = Connect(2);
    bad->Send(c.Bytes);
    if (c.EndSending) bad->EndSending();
    EXPECT_TRUE(bad->ClosedByPeer());
    ASSERT_TRUE(WaitUntil([&] { return Errors().size() > errors; }));
    // rfind with start 0 can match only at the beginning, so a result of 0 means the text starts
    // with the host.
    EXPECT_EQ(Errors().back().rfind(u"127.0.0.1: ", 0), 0u);
    EXPECT_NE(Errors().back().find(S(c.Error)), String::npos) << Utf8Encode(Errors().back());
    // The bad connection's connect and disconnect items, and the good one still served.
    good->Send(*NewItem(K::ptNotify, 0, S(c.Name)));
    expected += 3;
    ASSERT_TRUE(WaitForItems(expected));
    const std::vector<TReceived> got = Received();
    EXPECT_EQ(got.back().Message, S(c.Name));
    EXPECT_EQ(got.back().ProcessID, 1u);
  }
  const std::vector<TReceived> got = Received();
  // Every bad connection used process ID 2, so the five cases leave five disconnect items under
  // it.
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const TReceived& r) { return r.Event == K::ptDisConnectClient && r.ProcessID == 2; }),
            5);
}

TEST_F(MoniRemoteServer, ConnectionsBeyondTheCapAreClosedAtOnce) {
  FServer->SetMaxClients(1);
  FServer->SetTracing(true);
  std::unique_ptr<TRawClient> first = Connect();
  // The first connection must hold the single slot before the second one tries, or the two could
  // race for it.
  ASSERT_TRUE(WaitForItems(1));
  TRawClient second(FServer->BoundPort());
  EXPECT_TRUE(second.ClosedByPeer());
  first->Send(*NewItem(K::ptNotify, 0, u"still here"));
  ASSERT_TRUE(WaitForItems(2));
  EXPECT_EQ(Received().back().Message, u"still here");
}

}  // namespace

namespace {

// A hostile local peer: connections that never identify, or stop in the middle of a packet, must
// not keep their client slots; once they are closed an application gets served again.
TEST_F(MoniRemoteServer, SilentAndStalledPeersLoseTheirSlots) {
  const struct {
    const char* Name;
    bool Identify;
    TBytes Bytes;
    const char* Error;
  } peers[] = {
      {"silent", false, {}, "No connect packet within 200 ms"},
      {"half a length", false, Hex("10 00"), "timed out"},
      {"part of a body", false, Hex("40 00 00 00 06 00 00 00 7B"), "timed out"},
      {"identified, then half a packet", true, Hex("40 00 00 00 06"), "timed out"},
  };
  // As many slots as hostile peers, here four, so the application at the end can only be served
  // from a slot that was given back.
  FServer->SetMaxClients(static_cast<int>(std::size(peers)));
  // Two separate limits: this one ends a peer that sends no connect packet, the read timeout one
  // that stops in the middle of a packet, identified or not.
  FServer->SetIdentifyTimeout(200);
  FServer->SetReadTimeout(200);
  FServer->SetTracing(true);
  std::vector<std::unique_ptr<TRawClient>> hostile;
  for (const auto& p : peers) {
    // Process ID 66 marks the one peer that identifies itself, so its items can be picked out at
    // the end.
    hostile.push_back(p.Identify ? Connect(66) : std::make_unique<TRawClient>(FServer->BoundPort()));
    ASSERT_TRUE(hostile.back()->Connected);
    if (!p.Bytes.empty()) hostile.back()->Send(p.Bytes);
  }
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(peers[i].Name);
    EXPECT_TRUE(hostile[i]->ClosedByPeer());
  }
  ASSERT_TRUE(WaitUntil([&] { return Errors().size() == std::size(peers); }));
  std::vector<String> errors = Errors();
  for (const auto& p : peers) {
    SCOPED_TRACE(p.Name);
    // Compares the number of errors holding a text with the number of peers that expect it: "timed
    // out" three times, the missing connect packet once. The peers' texts are compared as strings,
    // since comparing the char pointers would compare addresses.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const String& e) { return e.find(S(p.Error)) != String::npos; }),
              std::count_if(std::begin(peers), std::end(peers),
                            [&](const auto& q) { return std::string(q.Error) == p.Error; }));
  }
  // The slots are free again: an application is served.
  std::unique_ptr<TRawClient> app = Connect(7);
  app->Send(*NewItem(K::ptNotify, 0, u"served"));
  ASSERT_TRUE(WaitUntil([&] { return !Received().empty() && Received().back().Message == u"served"; }));
  // Of the hostile peers only the one that identified itself was reported, connected and lost.
  std::vector<K> of66;
  for (const TReceived& r : Received())
    if (r.ProcessID == 66) of66.push_back(r.Event);
  EXPECT_EQ(of66, (std::vector<K>{K::ptConnectClient, K::ptDisConnectClient}));
}

// One connection may keep only so many registered objects, and only so much path text: beyond
// either it is closed, and other connections go on.
TEST_F(MoniRemoteServer, RegistrationsBeyondTheCapCloseTheConnection) {
  const struct {
    const char* Name;
    int Objects;      // registered one after another, handles 1, 2, ...
    size_t PathChars; // the length of each path
    bool Closed;
  } cases[] = {
      {"at the cap", 3, 4, false},
      {"one beyond the cap", 4, 4, true},
      {"a path beyond the text limit", 1, C_QX_Mon_MaxAdapterPathChars + 1, true},
  };
  FServer->SetMaxAdapters(3);
  FServer->SetTracing(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearReceived();
    const size_t errors = Errors().size();
    std::unique_ptr<TRawClient> client = Connect();
    // One send: the server reads all of it before a refused registration closes the connection.
    TBytes bytes;
    // Appends a packet to the bytes, so that the whole case goes out in one send.
    auto add = [&](const TQXMoniRemoteQueueItem& AItem) {
      const TBytes p = PacketOf(AItem);
      bytes.insert(bytes.end(), p.begin(), p.end());
    };
    // Each path repeats one letter: object 1 with four characters is "bbbb", object 2 "cccc".
    for (int i = 1; i <= c.Objects; ++i)
      add(*NewItem(K::ptRegisterAdapter, static_cast<uint32_t>(i), String(c.PathChars, static_cast<char16_t>(u'a' + i))));
    if (!c.Closed) {
      add(*NewItem(K::ptRegisterAdapter, 1, u"again"));  // a known handle takes no room
      add(*NewItem(K::ptNotify, 1, u"last"));
    }
    client->Send(bytes);
    if (c.Closed) {
      EXPECT_TRUE(client->ClosedByPeer());
      ASSERT_TRUE(WaitUntil([&] { return Errors().size() > errors; }));
      // Too many objects and too much path text are refused with the same message, so one check
      // serves both cases.
      EXPECT_NE(Errors().back().find(u"More registered objects than the limit of 3 objects"), String::npos);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !Received().empty() && Received().back().Message == u"last"; }));
      // Registering handle 1 again replaced its path "bbbb", and did so although the three places
      // were taken.
      EXPECT_EQ(Received().back().Path, u"again");
      EXPECT_EQ(Errors().size(), errors);
    }
    if (!c.Closed) client->Send(*NewItem(K::ptDisConnectClient));
  }
}

// A flooding application loses only its own notifies, and is told how many; every item of an
// application beside it arrives, in order; the waiting items stay within their bytes.
TEST_F(MoniRemoteServer, AFlooderLosesOnlyItsOwnNotifiesAndIsToldHowMany) {
  constexpr int64_t C_Bound = 256 * 1024;
  // Each connection may hold 64 KiB and the server 256 KiB, so the flooder meets its own bound
  // long before it could fill the room of the other one.
  FServer->SetMaxClientQueuedBytes(64 * 1024);
  FServer->SetMaxQueuedBytes(C_Bound);
  FSlowHandler = true;  // the queue fills
  std::atomic<int64_t> most{0};
  const TQXMoniRemoteServerMessageEvent record = FServer->OnMessage;
  FServer->OnMessage = [&](TQXMoniRemoteServer* AServer, TQXMoniRemoteQueueItem* AItem) {
    int64_t seen = most.load();
    // Raises the stored maximum without a lock. When the exchange fails it loads the current value
    // into seen, and the loop ends once that is no smaller than the queued bytes.
    while (AServer->GetQueuedBytes() > seen && !most.compare_exchange_weak(seen, AServer->GetQueuedBytes())) {
    }
    record(AServer, AItem);
  };
  FServer->SetTracing(true);

  std::unique_ptr<TRawClient> flooder = Connect(1);
  TBytes burst;
  const TBytes packet = PacketOf(*NewItem(K::ptNotify, 0, String(2000, u'f')));
  for (int i = 0; i < 50; ++i) burst.insert(burst.end(), packet.begin(), packet.end());
  // Sends from a thread of its own, so that the test can serve the second connection meanwhile.
  // The loop ends when a send fails.
  std::thread flood([&] {
    while (flooder->TrySend(burst)) {
    }
  });

  std::unique_ptr<TRawClient> other = Connect(2);
  other->Send(*NewItem(K::ptRegisterAdapter, 7, u"Conn"));
  constexpr int C_Notifies = 200;
  for (int i = 0; i < C_Notifies; ++i) other->Send(*NewItem(K::ptNotify, 7, u"n" + IntToStr(i)));
  other->Send(*NewItem(K::ptUnRegisterAdapter, 7));
  other->Send(*NewItem(K::ptDisConnectClient));
  auto othersItems = [&] {
    std::vector<TReceived> r;
    for (const TReceived& i : Received())
      if (i.ProcessID == 2) r.push_back(i);
    return r;
  };
  // The two results are kept and asserted only after the join. A fatal assertion here would leave
  // the test with the thread still joinable, and its destructor would end the program.
  const bool arrived = WaitUntil([&] { return !othersItems().empty() && othersItems().back().Event == K::ptDisConnectClient; });
  const bool told = WaitUntil([&] {
    for (const TReceived& i : Received())
      if (i.ProcessID == 1 && i.Message.find(u"The monitor dropped ") == 0) return true;
    return false;
  });
  // Shutting the socket down makes the next send fail; without it the join would wait for a loop
  // that does not end.
  flooder->Shutdown();
  flood.join();
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(told) << "the flooder hears of its losses";

  const std::vector<TReceived> items = othersItems();
  // The 200 notifies plus connect, register, unregister and disconnect. The first two stand in
  // front, so notify i is at i + 2.
  ASSERT_EQ(items.size(), static_cast<size_t>(C_Notifies + 4));
  EXPECT_EQ(items.front().Event, K::ptConnectClient);
  EXPECT_EQ(items[1].Event, K::ptRegisterAdapter);
  for (int i = 0; i < C_Notifies; ++i) {
    EXPECT_EQ(items[i + 2].Message, u"n" + IntToStr(i));
    EXPECT_EQ(items[i + 2].Path, u"Conn");
  }
  EXPECT_EQ(items[C_Notifies + 2].Event, K::ptUnRegisterAdapter);
  // One item of a connection may go beyond its bound, never more.
  EXPECT_LE(most.load(), C_Bound + 2 * static_cast<int64_t>(packet.size() * 2 + 1024));
  FServer->SetTracing(false);  // the handler above uses this test's variables
}

// A large item the handler is busy with no longer counts against its connection: the notify
// after it joins the queue instead of being dropped while the handler works.
TEST_F(MoniRemoteServer, AnItemBeingHandledNoLongerCountsAgainstItsConnection) {
  // The large message below has 200 * 1024 characters of two bytes, 409,600 bytes of text against
  // a bound of 262,144. If it still counted while being handled, the small notify would be over
  // the bound.
  FServer->SetMaxClientQueuedBytes(256 * 1024);
  std::atomic<bool> release{false};
  const TQXMoniRemoteServerMessageEvent record = FServer->OnMessage;
  FServer->OnMessage = [&](TQXMoniRemoteServer* AServer, TQXMoniRemoteQueueItem* AItem) {
    record(AServer, AItem);
    // Recorded first, then held, so the receiver stays inside the handler with the large item
    // until the test lets it go.
    if (AItem->FMessage.size() > 1000) WaitUntil([&] { return release.load(); });
  };
  FServer->SetTracing(true);
  std::unique_ptr<TRawClient> c = Connect();
  c->Send(*NewItem(K::ptNotify, 0, String(200 * 1024, u'x')));  // alone above the bound: it fits alone
  c->Send(*NewItem(K::ptNotify, 0, u"after"));
  // The one item counted is the small notify; the large one has left the queue for the handler.
  // The result is asserted after the release, so a failure does not leave the handler waiting.
  const bool queued = WaitUntil([&] { return FServer->GetQueue().Count() == 1; });
  release = true;
  ASSERT_TRUE(queued) << "the notify after the large one was dropped";
  ASSERT_TRUE(WaitForItems(3));
  EXPECT_EQ(Received().back().Message, u"after");
  FServer->SetTracing(false);  // the handler above uses this test's variables
}

// At the cap a newcomer is refused, and the owner told, until an identified connection has been
// silent for the grace time; then it takes that one's slot, whose disconnect item comes first.
TEST_F(MoniRemoteServer, ANewcomerAtTheCapTakesTheSlotOfOneSilentPastTheGrace) {
  FServer->SetMaxClients(3);
  // Ten minutes, so none of the three connections can lose its slot during the first half.
  FServer->SetIdleGrace(600000);
  FServer->SetTracing(true);
  std::vector<std::unique_ptr<TRawClient>> idle;
  // Waiting for each connect item before opening the next connection makes 101 the one silent
  // longest: 101 - 100 = 1 item, then 2, then 3.
  for (uint32_t pid = 101; pid <= 103; ++pid) {
    idle.push_back(Connect(pid));
    ASSERT_TRUE(WaitForItems(pid - 100));  // in this order
  }
  {
    TRawClient late(FServer->BoundPort());
    EXPECT_TRUE(late.ClosedByPeer());
  }
  ASSERT_TRUE(WaitUntil([&] { return !Errors().empty(); }));
  EXPECT_NE(Errors().back().find(u"refused: all 3 connections are in use"), String::npos) << Utf8Encode(Errors().back());

  // Changed while the server is running. The 300 ms sleep then puts all three connections past the
  // grace of 200 ms.
  FServer->SetIdleGrace(200);
  Sleep(300);
  std::unique_ptr<TRawClient> newcomer = Connect(200);
  newcomer->Send(*NewItem(K::ptNotify, 0, u"hello"));
  newcomer->Send(*NewItem(K::ptDisConnectClient));
  ASSERT_TRUE(WaitUntil([&] { return !Received().empty() && Received().back().ProcessID == 200 &&
                                     Received().back().Event == K::ptDisConnectClient; }));
  const std::vector<TReceived> items = Received();
  // Gives the first item of that process and kind, or the end. The iterators point into one
  // snapshot, so comparing them compares the order of arrival.
  const auto at = [&](uint32_t APid, K AEvent) {
    return std::find_if(items.begin(), items.end(), [&](const TReceived& r) { return r.ProcessID == APid && r.Event == AEvent; });
  };
  ASSERT_NE(at(101, K::ptDisConnectClient), items.end()) << "the one silent longest gave way";
  EXPECT_LT(at(101, K::ptDisConnectClient), at(200, K::ptConnectClient));
  // One newcomer costs one slot: 102 was past the grace too, but it stays.
  EXPECT_EQ(at(102, K::ptDisConnectClient), items.end());
  EXPECT_TRUE(idle[0]->ClosedByPeer());
}

// Loopback peers of another user are refused, holding nothing, unless the owner admits them; the
// own user's are served. Connecting as another user needs root (as CI runs).
TEST_F(MoniRemoteServer, OnlyTheOwnUsersLoopbackPeersAreServed) {
  FServer->SetTracing(true);
  std::unique_ptr<TRawClient> own = Connect(1);
  ASSERT_TRUE(WaitForItems(1));
  // Skips only from here on, so the part about the own user is tested without root as well.
  if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
  auto connectPacket = NewItem(K::ptConnectClient, 0, u"/usr/bin/app;Other");
  connectPacket->FProcessID = 65534;
  // Packed before the fork. The child of a program with several threads may find the allocator's
  // lock held by a thread it does not have, so it must not allocate.
  const TBytes bytes = PacketOf(*connectPacket);
  const int port = FServer->BoundPort();
  // The child only calls the system, then ends: 0 when the server closed its connection.
  const auto asNobody = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The groups go first, because after setuid the process no longer has the right to change
      // them. _exit leaves without running the exit handlers copied from the test program.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const int h = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(h, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
      ::send(h, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Bounds the wait for a close: a server that keeps the connection open and sends nothing
      // makes recv fail after 3 seconds, and the child then ends with 1.
      timeval tv{3, 0};
      ::setsockopt(h, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char c;
      // 0 is an orderly close. A reset counts as closed too, since closing a socket with unread
      // data, such as the connect packet, resets the connection.
      const ssize_t r = ::recv(h, &c, 1, 0);
      ::_exit(r == 0 || (r < 0 && errno == ECONNRESET) ? 0 : 1);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    // 0 for closed, 1 for still open, 3 when the change of user failed, 4 when connecting failed,
    // and -1 when the child did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(asNobody(), 0) << "refused";
  ASSERT_TRUE(WaitUntil([&] { return !Errors().empty(); }));
  EXPECT_NE(Errors().back().find(u"belongs to another user (65534)"), String::npos) << Utf8Encode(Errors().back());
  // Refused before its connect packet became an item, although the child had sent one.
  for (const TReceived& r : Received()) EXPECT_NE(r.ProcessID, 65534u);

  // Takes effect on the running server, so the same child is now served without a restart.
  FServer->SetAdmitOtherUsers(true);
  EXPECT_EQ(asNobody(), 1) << "served: the connection stays open";
  ASSERT_TRUE(WaitUntil([&] {
    for (const TReceived& r : Received())
      if (r.ProcessID == 65534 && r.Event == K::ptConnectClient) return true;
    return false;
  }));
}

}  // namespace
