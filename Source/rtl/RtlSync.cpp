#include "RtlSync.h"

#include <chrono>

#include "RtlExcept.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// TEvent

void TEvent::SetEvent() {
  // Notified under the lock: a waiter that returns may destroy the event at once.
  std::lock_guard g(FLock);
  FSignaled = true;
  if (FManualReset)
    FCond.notify_all();
  else
    FCond.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard g(FLock);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock g(FLock);
  auto signaled = [this] { return FSignaled; };
  if (timeoutMs == INFINITE) {
    FCond.wait(g, signaled);
  } else {
    // steady_clock is CLOCK_MONOTONIC; libstdc++ waits with pthread_cond_clockwait on it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!FCond.wait_until(g, deadline, signaled)) return TWaitResult::wrTimeout;
  }
  if (!FManualReset) FSignaled = false;
  return TWaitResult::wrSignaled;
}

// ---------------------------------------------------------------------------------------------
// TMultiReadExclusiveWriteSynchronizer

TMultiReadExclusiveWriteSynchronizer::~TMultiReadExclusiveWriteSynchronizer() noexcept(false) {
  bool idle;
  {
    std::lock_guard g(FLock);
    idle = FWriter == std::thread::id() && FReaders.empty();
  }
  QX_ASSERT(idle);
}

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  const auto me = std::this_thread::get_id();
  std::unique_lock g(FLock);
  auto it = FReaders.find(me);
  if (FWriter == me || it != FReaders.end()) {
    // Nested read by the writer or by a reader: never waits.
    ++FReaders[me];
    return;
  }
  FReadCond.wait(g, [this] { return FWriter == std::thread::id() && FWaitingWriters == 0; });
  FReaders[me] = 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  const auto me = std::this_thread::get_id();
  std::lock_guard g(FLock);
  auto it = FReaders.find(me);
  QX_ASSERT(it != FReaders.end());
  if (--it->second == 0) {
    FReaders.erase(it);
    if (FReaders.empty()) FWriteCond.notify_all();
  }
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  const auto me = std::this_thread::get_id();
  std::unique_lock g(FLock);
  if (FWriter == me) {
    ++FWriteDepth;
    return true;
  }
  const uint64_t sequence = FWriteSequence;
  // An upgrading reader gives up its read holds while it waits; two upgraders would otherwise
  // wait for each other forever.
  int ownReads = 0;
  if (auto it = FReaders.find(me); it != FReaders.end()) {
    ownReads = it->second;
    FReaders.erase(it);
    if (FReaders.empty()) FWriteCond.notify_all();
  }
  ++FWaitingWriters;
  FWriteCond.wait(g, [this] { return FWriter == std::thread::id() && FReaders.empty(); });
  --FWaitingWriters;
  FWriter = me;
  FWriteDepth = 1;
  ++FWriteSequence;
  if (ownReads > 0) FReaders[me] = ownReads;
  return FWriteSequence == sequence + 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  std::lock_guard g(FLock);
  QX_ASSERT(FWriter == std::this_thread::get_id());
  if (--FWriteDepth > 0) return;
  FWriter = std::thread::id();
  // Readers wait for no waiting writer, so they are woken after the writers have had a chance;
  // both are woken because the predicates decide.
  FWriteCond.notify_all();
  FReadCond.notify_all();
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace Quonix
