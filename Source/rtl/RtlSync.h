// Locks and events: the re-entrant critical section, auto/manual-reset events on the monotonic
// clock, and the re-entrant many-readers / one-writer lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "RtlTypes.h"

namespace Quonix {

// Wait without a time limit.
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

QX_ENUM(TWaitResult, wrSignaled, wrTimeout, wrAbandoned, wrError)

// Re-entrant: the owning thread may enter again and must leave as often. Also satisfies the
// standard Lockable requirements (lock/unlock/try_lock), so std::unique_lock works on it.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { FLock.lock(); }
  void Leave() { FLock.unlock(); }
  bool TryEnter() { return FLock.try_lock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex FLock;
};

// Holds a critical section for the lifetime of the guard.
class TLockGuard {
 public:
  explicit TLockGuard(TCriticalSection& cs) : FCS(cs) { FCS.Enter(); }
  ~TLockGuard() { FCS.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TCriticalSection& FCS;
};

// An event. A manual-reset event stays signalled until ResetEvent and releases every waiter; an
// auto-reset event releases one waiter and resets itself. Time-outs run on CLOCK_MONOTONIC, so
// changes of the wall clock do not shorten or stretch them.
class TEvent {
 public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : FManualReset(manualReset), FSignaled(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;
  virtual ~TEvent() = default;

  void SetEvent();
  void ResetEvent();
  // Waits up to `timeoutMs` (INFINITE: no limit; 0: just tests the state).
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FManualReset;
  bool FSignaled;
};

// A manual-reset event that starts unsignalled.
class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};

// Many readers or one writer, re-entrant:
// - a reader may read again (also while writers wait, so nested reads never deadlock);
// - the writer may read and write again;
// - a reader may upgrade: BeginWrite gives up the thread's read holds while it waits, takes them
//   back once it is the writer, and answers false when another writer held the lock in between,
//   so the caller must check again what it read.
// Waiting writers block new (not nested) readers, so a stream of readers cannot starve a writer.
// Destroying the lock while it is held is a programming error (QX_ASSERT).
class TMultiReadExclusiveWriteSynchronizer {
 public:
  TMultiReadExclusiveWriteSynchronizer() = default;
  TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer&) = delete;
  TMultiReadExclusiveWriteSynchronizer& operator=(const TMultiReadExclusiveWriteSynchronizer&) = delete;
  ~TMultiReadExclusiveWriteSynchronizer() noexcept(false);

  void BeginRead();
  void EndRead();
  // True when no other writer held the lock between the call and the moment this thread got it.
  bool BeginWrite();
  void EndWrite();

 private:
  std::mutex FLock;
  std::condition_variable FReadCond;
  std::condition_variable FWriteCond;
  std::thread::id FWriter;      // default id: no writer
  int FWriteDepth = 0;
  int FWaitingWriters = 0;
  uint64_t FWriteSequence = 0;  // incremented whenever a thread becomes the writer
  std::unordered_map<std::thread::id, int> FReaders;  // read holds per thread
};

class TReadLockGuard {
 public:
  explicit TReadLockGuard(TMultiReadExclusiveWriteSynchronizer& l) : FLock(l) { FLock.BeginRead(); }
  ~TReadLockGuard() { FLock.EndRead(); }
  TReadLockGuard(const TReadLockGuard&) = delete;
  TReadLockGuard& operator=(const TReadLockGuard&) = delete;

 private:
  TMultiReadExclusiveWriteSynchronizer& FLock;
};

class TWriteLockGuard {
 public:
  explicit TWriteLockGuard(TMultiReadExclusiveWriteSynchronizer& l) : FLock(l), FUnchanged(FLock.BeginWrite()) {}
  ~TWriteLockGuard() { FLock.EndWrite(); }
  TWriteLockGuard(const TWriteLockGuard&) = delete;
  TWriteLockGuard& operator=(const TWriteLockGuard&) = delete;
  // BeginWrite's answer: false when another writer got in while this thread waited.
  bool Unchanged() const { return FUnchanged; }

 private:
  TMultiReadExclusiveWriteSynchronizer& FLock;
  bool FUnchanged;
};

// Suspends the calling thread for `ms` milliseconds.
void Sleep(uint32_t ms);

}  // namespace Quonix
