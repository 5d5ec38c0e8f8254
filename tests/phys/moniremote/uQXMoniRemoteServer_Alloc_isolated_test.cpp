// A busy server makes and frees no memory per item: the connection's packet buffer, the items
// with their texts and argument blocks, and the batches handed to the receiver are used again.
// This program replaces the global allocation functions to count allocations in every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "uQXMoniRemoteServer.h"
#include "uQXMoniRemoteTest_fixture.h"

// The replacements pair malloc with free; the compiler cannot see that across inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> GCounting{false};
std::atomic<int64_t> GAllocations{0};
// Frees made by the thread that delivers the items (the one that ran the handler).
thread_local bool GIsReceiver = false;
std::atomic<bool> GCountingFrees{false};
std::atomic<int64_t> GReceiverFrees{0};

void Note() {
  if (GCounting.load(std::memory_order_relaxed)) GAllocations.fetch_add(1, std::memory_order_relaxed);
}
void NoteFree(void* p) {
  if (p && GIsReceiver && GCountingFrees.load(std::memory_order_relaxed))
    GReceiverFrees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  Note();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  Note();
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { NoteFree(p); }
void operator delete[](void* p) noexcept { NoteFree(p); }
void operator delete(void* p, std::size_t) noexcept { NoteFree(p); }
void operator delete[](void* p, std::size_t) noexcept { NoteFree(p); }

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXMoniRemoteQueueEventKind;

// ACount notifies of AText with an argument block, packed one after the other as a client sends them.
TBytes NotifyPackets(const String& AText, int ACount) {
  std::unique_ptr<TQXMoniRemoteQueueItem> notify = NewItem(K::ptNotify, 0, AText);
  notify->SetArgs({u"@SQL", u"select * from orders where id = :id", 42});
  const TBytes packet = PacketOf(*notify);
  TBytes packets;
  for (int i = 0; i < ACount; ++i) packets.insert(packets.end(), packet.begin(), packet.end());
  return packets;
}

// Rounds of notifies with a long text and an argument block, each round sent at once and taken
// whole before the next; the rounds after the first ones are counted.
TEST(MoniRemoteServerMemory, ABusyConnectionsItemsCostNoAllocationEach) {
  constexpr int C_Round = 100, C_WarmRounds = 5, C_CountedRounds = 20;
  std::atomic<int64_t> delivered{0};
  TQXMoniRemoteServer server;
  server.SetPort(0);
  server.OnMessage = [&](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
    if (AItem->FEvent == K::ptNotify) delivered.fetch_add(1, std::memory_order_relaxed);
  };
  server.SetTracing(true);

  const TBytes round = NotifyPackets(u"Execute select * from orders where id = :id and state = :state", C_Round);

  TRawClient client(server.BoundPort());
  ASSERT_TRUE(client.Connected);
  client.Send(*NewItem(K::ptConnectClient, 0, u"/usr/bin/app;Memory"));
  auto sendRound = [&](int64_t AWanted) {
    client.Send(round);
    const uint64_t deadline = GetTickCount64Ms() + 30000;
    while (delivered.load() < AWanted && GetTickCount64Ms() < deadline) Sleep(1);
    return delivered.load() == AWanted;
  };
  int64_t wanted = 0;
  for (int r = 0; r < C_WarmRounds; ++r) ASSERT_TRUE(sendRound(wanted += C_Round));

  GAllocations = 0;
  GCounting = true;
  bool all = true;
  for (int r = 0; r < C_CountedRounds && all; ++r) all = sendRound(wanted += C_Round);
  GCounting = false;
  ASSERT_TRUE(all) << "every notify arrives";
  // Room for the queue's own bookkeeping now and then; one allocation per item would be 2,000.
  EXPECT_LT(GAllocations.load(), C_Round * C_CountedRounds / 20);
  server.SetTracing(false);
}

// A burst that piles up while the handler is busy: delivering it frees none of its items in the
// receiver (they go back for the connections to fill again), so the receiver never waits for the
// allocator that the connections are busy with.
TEST(MoniRemoteServerMemory, TheReceiverFreesNoItemOfABurst) {
  constexpr int C_Burst = 8000;
  std::atomic<bool> open{false};
  std::atomic<int64_t> delivered{0};
  TQXMoniRemoteServer server;
  server.SetPort(0);
  server.OnMessage = [&](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
    GIsReceiver = true;
    const uint64_t deadline = GetTickCount64Ms() + 30000;
    while (!open.load() && GetTickCount64Ms() < deadline) Sleep(1);
    if (AItem->FEvent == K::ptNotify) delivered.fetch_add(1, std::memory_order_relaxed);
  };
  server.SetTracing(true);

  const TBytes burst = NotifyPackets(u"Execute select * from orders where id = :id and state = :state", C_Burst);

  TRawClient client(server.BoundPort());
  ASSERT_TRUE(client.Connected);
  client.Send(*NewItem(K::ptConnectClient, 0, u"/usr/bin/app;Burst"));
  client.Send(burst);
  // The connect item is in the handler; the whole burst waits behind it (the count may hold the
  // connect item too while it is in the receiver's hand).
  const uint64_t deadline = GetTickCount64Ms() + 30000;
  while (server.GetQueue().Count() < C_Burst && GetTickCount64Ms() < deadline) Sleep(1);
  ASSERT_GE(server.GetQueue().Count(), C_Burst);
  GReceiverFrees = 0;
  GCountingFrees = true;
  open = true;
  while (delivered.load() < C_Burst && GetTickCount64Ms() < deadline) Sleep(1);
  GCountingFrees = false;
  ASSERT_EQ(delivered.load(), C_Burst) << "every notify arrives";
  // Room for the queue's own bookkeeping; each item freed would be several frees.
  EXPECT_LT(GReceiverFrees.load(), C_Burst / 20);
  server.SetTracing(false);
}

// A connection over its bound while the handler is busy: each notify it sends then is dropped;
// a dropped item is filled again, so dropping costs no allocation each.
TEST(MoniRemoteServerMemory, DroppedItemsCostNoAllocationEach) {
  constexpr int64_t C_Bound = 32 * 1024;
  constexpr int C_Sent = 400;
  std::atomic<bool> open{false};
  std::atomic<int64_t> delivered{0}, dropped{0};
  TQXMoniRemoteServer server;
  server.SetPort(0);
  server.SetMaxClientQueuedBytes(C_Bound);
  server.OnMessage = [&](TQXMoniRemoteServer*, TQXMoniRemoteQueueItem* AItem) {
    const uint64_t deadline = GetTickCount64Ms() + 30000;
    while (!open.load() && GetTickCount64Ms() < deadline) Sleep(1);
    if (AItem->FEvent != K::ptNotify) return;
    if (AItem->FKind == TQXMoniEventKind::ekError)
      dropped += std::stoll(Utf8Encode(AItem->FMessage).substr(std::strlen("The monitor dropped ")));
    else
      delivered.fetch_add(1, std::memory_order_relaxed);
  };
  server.SetTracing(true);

  const TBytes burst = NotifyPackets(u"Execute select * from orders", C_Sent);

  TRawClient client(server.BoundPort());
  ASSERT_TRUE(client.Connected);
  client.Send(*NewItem(K::ptConnectClient, 0, u"/usr/bin/app;Drops"));
  client.Send(burst);
  // Counted from the moment the connection reaches its bound, for a while of drops.
  uint64_t deadline = GetTickCount64Ms() + 30000;
  while (server.GetQueuedBytes() + 2048 < C_Bound && GetTickCount64Ms() < deadline) Sleep(1);
  GAllocations = 0;
  GCounting = true;
  Sleep(1000);
  GCounting = false;
  open = true;
  deadline = GetTickCount64Ms() + 30000;
  while (delivered.load() + dropped.load() < C_Sent && GetTickCount64Ms() < deadline) Sleep(1);
  ASSERT_EQ(delivered.load() + dropped.load(), C_Sent) << "each notify arrives or is counted as dropped";
  ASSERT_GE(dropped.load(), 4) << "the connection was over its bound";
  EXPECT_LT(GAllocations.load(), dropped.load() / 2);
  server.SetTracing(false);
}

}  // namespace
