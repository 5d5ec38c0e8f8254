// A busy server makes and frees no memory per item: the connection's packet buffer, the items
// with their texts and argument blocks, and the batches handed to the receiver are used again.
// This program replaces the global allocation functions to count allocations in every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "uQXMoniRemoteServer.h"
#include "uQXMoniRemoteTest_fixture.h"

// The replacements pair malloc with free; the compiler cannot see that across inlined calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> GCounting{false};
std::atomic<int64_t> GAllocations{0};

void Note() {
  if (GCounting.load(std::memory_order_relaxed)) GAllocations.fetch_add(1, std::memory_order_relaxed);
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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Quonix;
using namespace QuonixTest;

namespace {

using K = TQXMoniRemoteQueueEventKind;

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

  std::unique_ptr<TQXMoniRemoteQueueItem> notify =
      NewItem(K::ptNotify, 0, u"Execute select * from orders where id = :id and state = :state");
  notify->SetArgs({u"@SQL", u"select * from orders where id = :id", 42});
  const TBytes packet = PacketOf(*notify);
  TBytes round;
  for (int i = 0; i < C_Round; ++i) round.insert(round.end(), packet.begin(), packet.end());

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

}  // namespace
