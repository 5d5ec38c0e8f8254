/*
 * Keeps a stock of reusable objects, lends each to one caller at a time and frees those left idle.
 * Open must come before Acquire: it sets the limits and starts the timer, whose ticks run Cleanup.
 * Acquire marks a free slot, or grows the stock, under FLock and prepares the object outside it;
 * Release lets the object tidy up and marks its slot free. FList and FSlots share their indexes,
 * so an insertion or erasure must touch both under FLock. Close refuses new loans, waits a limited
 * time for lent objects, then empties both lists.
 */
#include "uQXStanPool.h"

#include <algorithm>
#include <chrono>

#include "RtlClock.h"
#include "uQXStanError.h"

namespace Quonix {

TQXResourcePool::~TQXResourcePool() {
  // Close returns at once if the pool was never opened. The timer goes while the other members
  // still exist, because its callback uses this object.
  Close();
  FTimer.reset();
}

void TQXResourcePool::Initialize() {
  TQXObject::Initialize();
  FCleanupTimeout = CDefCleanupTimeout;
  FExpireTimeout = CDefExpireTimeout;
  FCloseTimeout = CCloseTimeout;
  FMaximumItems = CDefMaximumItems;
  FTimer = std::make_unique<TQXTimer>(nullptr);
  FTimer->SetInterval(FCleanupTimeout);
  FTimer->OnTimer = [this] { Cleanup(); };
}

bool TQXResourcePool::GetOpen() {
  TLockGuard guard(FLock);
  return FHost != nullptr;
}

int TQXResourcePool::GetItemCount() {
  TLockGuard guard(FLock);
  return static_cast<int>(FList.size());
}

void TQXResourcePool::Open(IQXStanObjectHost* AHost, IQXStanDefinition* ADef) {
  TLockGuard guard(FLock);
  if (FHost) throw EInvalidOperation(u"The resource pool is open already");
  if (!AHost) throw EInvalidOperation(u"The resource pool needs a host");
  if (ADef) {
    // A missing, non-numeric or zero value keeps the default.
    auto read = [ADef](const char16_t* AKey) -> int {
      try {
        return ADef->GetAsInteger(AKey);
      } catch (const Exception&) {
        return 0;
      }
    };
    int v = read(u"POOL_CleanupTimeout");
    FCleanupTimeout = v != 0 ? static_cast<uint32_t>(v) : CDefCleanupTimeout;
    v = read(u"POOL_ExpireTimeout");
    FExpireTimeout = v != 0 ? static_cast<uint32_t>(v) : CDefExpireTimeout;
    v = read(u"POOL_MaximumItems");
    // Zero means "keep the default", so a negative value is the way to ask for no limit: Acquire
    // applies the maximum only when it is above zero.
    FMaximumItems = v != 0 ? v : CDefMaximumItems;
    FTimer->SetInterval(FCleanupTimeout);
  }
  FHost = AHost;
  FTimer->SetEnabled(true);
}

void TQXResourcePool::Close() {
  std::vector<std::unique_ptr<TQXResourcePoolItem>> items;
  {
    std::unique_lock<TCriticalSection> lock(FLock);
    if (!FHost) return;
    // Clearing the host first makes Acquire throw while the wait below lets go of the lock;
    // ReturnItem does not look at the host, so loans can still come back.
    FHost = nullptr;
    // Handed-out items may come back meanwhile; their users keep their own references after that.
    FClosing = true;
    FReturned.wait_for(lock, std::chrono::milliseconds(FCloseTimeout), [this] { return FBusyItems.load() == 0; });
    FClosing = false;
    FTimer->SetEnabled(false);
    items.swap(FList);
    FSlots.clear();
  }
  // Freeing an item releases its object, which may close a connection: outside the lock.
  items.clear();
}

void TQXResourcePool::Acquire(IPtr<IQXStanObject>& AObject) {
  AObject = nullptr;
  {
    TLockGuard guard(FLock);
    if (!FHost) throw EInvalidOperation(u"The resource pool is not open");
    size_t index = 0;
    while (index < FSlots.size() && FSlots[index].InUse) ++index;
    if (index == FSlots.size()) {
      int count = static_cast<int>(FList.size());
      if (FMaximumItems > 0 && count >= FMaximumItems) QXException(nullptr, {u"Stan"}, 708, {FMaximumItems});
      // Growth stops at the maximum: with a limit of 50 and 48 items, min(5, 2) makes two. The
      // last item made is the one handed out, the others stay free.
      int grow = FMaximumItems > 0 ? std::min(CGrowBy, FMaximumItems - count) : CGrowBy;
      for (int i = 0; i < grow; ++i) {
        auto created = std::make_unique<TQXResourcePoolItem>();
        created->FLastUsed = GetTickCount64Ms();
        FHost->CreateObject(created->FObj);
        FSlots.push_back({created->FObj.Get(), false});
        FList.push_back(std::move(created));
      }
      index = FList.size() - 1;
    }
    FSlots[index].InUse = true;
    FList[index]->FInUse = true;
    AddBusy(1);
    AObject = FList[index]->FObj;
  }
  // The object's own preparation may be slow: other callers go on meanwhile.
  try {
    AObject->BeforeReuse();
  } catch (...) {
    ReturnItem(AObject.Get());
    AObject = nullptr;
    throw;
  }
}

bool TQXResourcePool::ReturnItem(IQXStanObject* AObject) {
  // The clock (the cheap one: the stamp only ages toward an expiry of seconds) is read before
  // the lock is taken, so the lock is held as briefly as can be.
  const uint64_t now = GetCoarseTickCount64Ms();
  TLockGuard guard(FLock);
  for (size_t i = 0; i < FSlots.size(); ++i)
    if (FSlots[i].Obj == AObject && FSlots[i].InUse) {
      FSlots[i].InUse = false;
      FList[i]->FInUse = false;
      FList[i]->FLastUsed = now;
      AddBusy(-1);
      if (FClosing) FReturned.notify_all();
      return true;
    }
  return false;
}

void TQXResourcePool::Release(IQXStanObject* AObject) {
  if (!AObject) return;
  try {
    AObject->AfterReuse();
  } catch (...) {
    ReturnItem(AObject);
    throw;
  }
  ReturnItem(AObject);
}

void TQXResourcePool::Cleanup() {
  std::vector<std::unique_ptr<TQXResourcePoolItem>> expired;
  {
    std::unique_lock<TCriticalSection> lock(FLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    uint64_t now = GetTickCount64Ms();
    // Going from the end keeps the lower indexes valid after an erase. The test that now is not
    // below the stamp comes before the subtraction, which is unsigned and would otherwise wrap to
    // a huge idle time.
    for (size_t i = FList.size(); i-- > 0;) {
      auto& it = FList[i];
      if (!it->FInUse && now >= it->FLastUsed && now - it->FLastUsed >= FExpireTimeout) {
        expired.push_back(std::move(it));
        FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
        FSlots.erase(FSlots.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  for (auto& it : expired) it.reset();
}

namespace {
TQXFactory* GPoolFactory = nullptr;
}

void QXStanPoolInitialize() {
  GPoolFactory = new TQXMultyInstanceFactory(TQXResourcePool::StaticClass(), IQXStanObjectFactory::IID);
}

void QXStanPoolFinalize() { QXReleaseFactory(GPoolFactory); }

}  // namespace Quonix
