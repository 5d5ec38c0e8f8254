// The resource pool: reusable objects of one kind, made on demand by a host, handed out one per
// caller and taken back; idle objects expire on a clean-up timer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <vector>

#include "RtlSync.h"
#include "uQXStanFactory.h"
#include "uQXStanUtil.h"

namespace Quonix {

// One pooled object: the counted reference, whether it is handed out, and the tick (ms) of its
// creation or of its last return to the pool.
class TQXResourcePoolItem : public TObject {
  QX_CLASS(TQXResourcePoolItem, TObject)
 public:
  TQXResourcePoolItem() = default;
  IQXStanObject* GetObj() const { return FObj.Get(); }
  bool GetInUse() const { return FInUse; }
  uint64_t GetLastUsed() const { return FLastUsed; }

 private:
  friend class TQXResourcePool;
  IPtr<IQXStanObject> FObj;
  bool FInUse = false;
  uint64_t FLastUsed = 0;
};

class TQXResourcePool : public TQXObject, public IQXStanObjectFactory {
  QX_OBJECT_CLASS(TQXResourcePool, TQXObject)
  QX_INTERFACES(TQXObject, IQXStanObjectFactory)
 public:
  static constexpr uint32_t CDefCleanupTimeout = 30000;
  static constexpr uint32_t CDefExpireTimeout = 90000;
  static constexpr int32_t CDefMaximumItems = 50;
  static constexpr uint32_t CCloseTimeout = 10000;
  // Items made at once when no item is free.
  static constexpr int CGrowBy = 5;

  TQXResourcePool() = default;
  ~TQXResourcePool() override;
  void Initialize() override;

  // IQXStanObjectFactory
  void Open(IQXStanObjectHost* AHost, IQXStanDefinition* ADef) override;
  void Close() override;
  void Acquire(IPtr<IQXStanObject>& AObject) override;
  void Release(IQXStanObject* AObject) override;

  // One clean-up pass, as the timer runs it: skipped when another thread holds the lock; else
  // every free item idle for ExpireTimeout ms or more is removed and freed outside the lock.
  void Cleanup();

  uint32_t GetCleanupTimeout() const { return FCleanupTimeout; }
  uint32_t GetExpireTimeout() const { return FExpireTimeout; }
  int32_t GetMaximumItems() const { return FMaximumItems; }
  uint32_t GetBusyItems() const { return FBusyItems.load(); }
  int GetItemCount();
  bool GetOpen();
  TQXTimer* GetTimer() const { return FTimer.get(); }

 private:
  // Marks the item of AObject free again (taking the lock); answers whether it was found.
  bool ReturnItem(IQXStanObject* AObject);
  // Under FLock, the only writer: a plain load and store, no locked read-modify-write.
  void AddBusy(int ADelta) {
    FBusyItems.store(FBusyItems.load(std::memory_order_relaxed) + static_cast<uint32_t>(ADelta),
                     std::memory_order_relaxed);
  }

  // Each item's object and whether it is handed out, side by side with FList (same order, same
  // length): Acquire and Release search these few bytes instead of every item object.
  struct TSlot {
    IQXStanObject* Obj;
    bool InUse;
  };

  IPtr<IQXStanObjectHost> FHost;
  std::vector<std::unique_ptr<TQXResourcePoolItem>> FList;
  std::vector<TSlot> FSlots;
  TCriticalSection FLock;
  // Signalled (under FLock) when an item comes back while Close waits for the last one (FClosing,
  // under FLock); returns at other times signal nobody.
  std::condition_variable_any FReturned;
  bool FClosing = false;
  std::unique_ptr<TQXTimer> FTimer;
  uint32_t FCleanupTimeout = CDefCleanupTimeout;
  uint32_t FExpireTimeout = CDefExpireTimeout;
  int32_t FMaximumItems = CDefMaximumItems;
  std::atomic<uint32_t> FBusyItems{0};  // written under FLock, read anywhere
  uint32_t FCloseTimeout = CCloseTimeout;
};

// Registers the pool's factory (one new pool per request); the finalization releases it.
void QXStanPoolInitialize();
void QXStanPoolFinalize();

}  // namespace Quonix
