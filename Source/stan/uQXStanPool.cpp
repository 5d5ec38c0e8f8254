#include "uQXStanPool.h"

#include <algorithm>
#include <chrono>

#include "RtlClock.h"
#include "uQXStanError.h"

namespace Quonix {

TQXResourcePool::~TQXResourcePool() {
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
    FHost = nullptr;
    // Handed-out items may come back meanwhile; their users keep their own references after that.
    FReturned.wait_for(lock, std::chrono::milliseconds(FCloseTimeout), [this] { return FBusyItems.load() == 0; });
    FTimer->SetEnabled(false);
    items.swap(FList);
  }
  // Freeing an item releases its object, which may close a connection: outside the lock.
  items.clear();
}

void TQXResourcePool::Acquire(IPtr<IQXStanObject>& AObject) {
  AObject = nullptr;
  {
    TLockGuard guard(FLock);
    if (!FHost) throw EInvalidOperation(u"The resource pool is not open");
    TQXResourcePoolItem* item = nullptr;
    for (auto& it : FList)
      if (!it->FInUse) {
        item = it.get();
        break;
      }
    if (!item) {
      int count = static_cast<int>(FList.size());
      if (FMaximumItems > 0 && count >= FMaximumItems) QXException(nullptr, {u"Stan"}, 708, {FMaximumItems});
      int grow = FMaximumItems > 0 ? std::min(CGrowBy, FMaximumItems - count) : CGrowBy;
      for (int i = 0; i < grow; ++i) {
        auto created = std::make_unique<TQXResourcePoolItem>();
        created->FLastUsed = GetTickCount64Ms();
        FHost->CreateObject(created->FObj);
        item = created.get();
        FList.push_back(std::move(created));
      }
    }
    item->FInUse = true;
    ++FBusyItems;
    AObject = item->FObj;
  }
  // The object's own preparation may be slow: other callers go on meanwhile.
  try {
    AObject->BeforeReuse();
  } catch (...) {
    {
      TLockGuard guard(FLock);
      ReturnItem(AObject.Get());
    }
    AObject = nullptr;
    throw;
  }
}

bool TQXResourcePool::ReturnItem(IQXStanObject* AObject) {
  for (auto& it : FList)
    if (it->FObj.Get() == AObject && it->FInUse) {
      it->FInUse = false;
      it->FLastUsed = GetTickCount64Ms();
      --FBusyItems;
      FReturned.notify_all();
      return true;
    }
  return false;
}

void TQXResourcePool::Release(IQXStanObject* AObject) {
  if (!AObject) return;
  try {
    AObject->AfterReuse();
  } catch (...) {
    TLockGuard guard(FLock);
    ReturnItem(AObject);
    throw;
  }
  TLockGuard guard(FLock);
  ReturnItem(AObject);
}

void TQXResourcePool::Cleanup() {
  std::vector<std::unique_ptr<TQXResourcePoolItem>> expired;
  {
    std::unique_lock<TCriticalSection> lock(FLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    uint64_t now = GetTickCount64Ms();
    for (size_t i = FList.size(); i-- > 0;) {
      auto& it = FList[i];
      if (!it->FInUse && now >= it->FLastUsed && now - it->FLastUsed >= FExpireTimeout) {
        expired.push_back(std::move(it));
        FList.erase(FList.begin() + static_cast<std::ptrdiff_t>(i));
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
