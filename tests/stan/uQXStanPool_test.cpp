/*
 * Drives a resource pool against a clock the tests set by hand and a host that numbers the objects
 * it makes. The fixture swaps in the clock, creates a closed pool and leaves each test to open it
 * with its own integer keys. The tests then acquire, release, clean up or close, and compare the
 * pool's item counts with what the host and its objects recorded. Object ids show which item the
 * pool chose, and the hooks on the objects show whether two callers ever held the same one.
 */
#include "uQXStanPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "RtlClock.h"
#include "RtlString.h"
#include "uQXStanError.h"

using namespace Quonix;

namespace {

// The test clock: a tick count the tests set by hand.
std::atomic<uint64_t> GNow{0};
uint64_t TestTicks() { return GNow.load(); }

// A pooled object that counts its hand-outs and can fail its reuse hooks. It records a second
// hand-out while it is already out, which would mean two callers share one object.
class TPooled : public TInterfacedObject, public IQXStanObject {
  QX_CLASS(TPooled, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanObject)
 public:
  explicit TPooled(int AId) : Id(AId) {}
  int Id;
  bool FailBefore = false;
  bool FailAfter = false;
  std::atomic<int> Befores{0}, Afters{0};
  std::atomic<bool> Out{false};
  std::atomic<bool> Shared{false};

  String GetName() override { return u"Obj" + IntToStr(Id); }
  IPtr<IQXStanObject> GetParent() override { return nullptr; }
  // Out is set only when the hook succeeds, so an object whose hand-out failed does not look held
  // to TearDown. The exchange returns the previous value: two hand-outs with no AfterReuse between
  // them make the second one see true, and Shared then stays set for good.
  void BeforeReuse() override {
    ++Befores;
    if (FailBefore) throw Exception(u"before failed");
    if (Out.exchange(true)) Shared = true;
  }
  // Out is cleared before the possible throw, because the tests expect the item to be back in the
  // pool even when this hook fails.
  void AfterReuse() override {
    ++Afters;
    Out = false;
    if (FailAfter) throw Exception(u"after failed");
  }
  void SetOwner(TObject*, const String&) override {}
};

// Makes TPooled objects numbered from 0; creation number FailAt fails; OnCreate runs inside
// CreateObject, that is while the pool holds its lock.
class THost : public TInterfacedObject, public IQXStanObjectHost {
  QX_CLASS(THost, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanObjectHost)
 public:
  std::atomic<int> Created{0};
  // Numbers start at 0, so -1 matches no creation.
  int FailAt = -1;
  std::function<void(int)> OnCreate;
  // Keeps a reference to each object, so the raw pointers the tests hold stay valid after the pool
  // drops an item. It also accounts for one of the two references in the RefCount checks.
  std::vector<IPtr<TPooled>> Made;
  std::mutex MadeLock;

  String GetObjectKindName() override { return u"thing"; }
  void CreateObject(IPtr<IQXStanObject>& AObject) override {
    // The number is taken before a possible failure, so Created counts attempts: with FailAt 2,
    // objects 0 and 1 exist while Created is 3.
    int n = Created++;
    if (OnCreate) OnCreate(n);
    if (n == FailAt) throw Exception(u"cannot create");
    IPtr<TPooled> obj(new TPooled(n));
    {
      std::lock_guard<std::mutex> g(MadeLock);
      Made.push_back(obj);
    }
    AObject = obj.Get();
  }
};

// A definition that answers integers from a map; every other call is unused by the pool.
class TDef : public TInterfacedObject, public IQXStanDefinition {
  QX_CLASS(TDef, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXStanDefinition)
 public:
  std::map<String, int> Ints;
  String GetName() override { return u"Pooled"; }
  TQXDefinitionState GetState() override { return TQXDefinitionState::asLoaded; }
  TQXDefinitionStyle GetStyle() override { return TQXDefinitionStyle::atPrivate; }
  bool GetAsBoolean(const String&) override { return false; }
  // A missing key reads as 0, the same as a key set to 0; only HasValue tells them apart.
  int GetAsInteger(const String& AName) override {
    auto it = Ints.find(AName);
    return it == Ints.end() ? 0 : it->second;
  }
  String GetAsString(const String&) override { return String(); }
  String GetAsPlatformString(const String&) override { return String(); }
  IPtr<IQXStanDefinition> GetParentDefinition() override { return nullptr; }
  TStrings* GetParams() override { return nullptr; }
  TNotifyEvent GetOnChanging() override { return nullptr; }
  TNotifyEvent GetOnChanged() override { return nullptr; }
  bool GetUnprotected() override { return false; }
  void SetName(const String&) override {}
  void SetParams(TStrings*) override {}
  void SetAsBoolean(const String&, bool) override {}
  void SetAsYesNo(const String&, bool) override {}
  void SetAsInteger(const String&, int) override {}
  void SetAsString(const String&, const String&) override {}
  void SetParentDefinition(IQXStanDefinition*) override {}
  void SetOnChanging(TNotifyEvent) override {}
  void SetOnChanged(TNotifyEvent) override {}
  void Apply() override {}
  void Clear() override {}
  void Cancel() override {}
  void Delete() override {}
  void MarkPersistent() override {}
  void MarkUnchanged() override {}
  void ReadFrom(IQXStanDefinition*, bool) override {}
  String ParseString(const String&, TStrings*) override { return String(); }
  String ParseString(const String&, TStrings*, const TQXParseFmtSettings&) override { return String(); }
  String BuildString(TStrings*) override { return String(); }
  String BuildString(TStrings*, const TQXParseFmtSettings&) override { return String(); }
  bool HasValue(const String& AName) override { return Ints.count(AName) != 0; }
  bool HasValue(const String& AName, int& ALevel) override {
    ALevel = 0;
    return HasValue(AName);
  }
  bool OwnValue(const String& AName) override { return HasValue(AName); }
  bool IsSpecified(const String& AName) override { return HasValue(AName); }
  void Protect(uint32_t, bool, bool) override {}
  void TraceParams(IQXMoniClient*) override {}
  void Trace(IQXMoniClient*) override {}
};

class ResourcePool : public ::testing::Test {
 protected:
  void SetUp() override {
    GNow = 1000;
    FOldTicks = SetTickSourceForTesting(&TestTicks);
    FPoolObj = TQXObject::CreateInstance<TQXResourcePool>();
    // FPool holds the counted reference. FPoolObj is a plain pointer to the same object, used for
    // Cleanup and the counters, and is valid only while that reference lasts.
    FPool = FPoolObj;
    FHost = new THost();
  }
  void TearDown() override {
    // Give back what a test kept, so closing the pool does not wait.
    for (auto& obj : FHost->Made)
      if (obj->Out) FPool->Release(obj.Get());
    // The pool goes before the tick source is restored, so it does not see time jump from the test
    // clock to the real one.
    FPool = nullptr;
    SetTickSourceForTesting(FOldTicks);
  }
  void Open(std::map<String, int> AKeys = {}) {
    IPtr<TDef> def(new TDef());
    def->Ints = std::move(AKeys);
    FPool->Open(FHost.Get(), def.Get());
  }
  // The local reference ends on return, but the item stays busy until Release is called with it.
  // The pointer outlives that reference because the host's Made list holds another. A failure in
  // Acquire passes straight to the test.
  TPooled* Get() {
    IPtr<IQXStanObject> obj;
    FPool->Acquire(obj);
    return dynamic_cast<TPooled*>(obj.Get());
  }

  TTickSource FOldTicks = nullptr;
  TQXResourcePool* FPoolObj = nullptr;
  IPtr<IQXStanObjectFactory> FPool;
  IPtr<THost> FHost;
};

TEST_F(ResourcePool, DefaultsAndKeysReadFromTheDefinition) {
  struct Case {
    std::map<String, int> Keys;
    uint32_t Cleanup, Expire;
    int32_t Max;
  } cases[] = {
      {{}, 30000, 90000, 50},
      {{{u"POOL_CleanupTimeout", 0}, {u"POOL_ExpireTimeout", 0}, {u"POOL_MaximumItems", 0}}, 30000, 90000, 50},
      {{{u"POOL_CleanupTimeout", 100}, {u"POOL_ExpireTimeout", 200}, {u"POOL_MaximumItems", -1}}, 100, 200, -1},
  };
  // Zero counts as not set and gives the default, as the second case shows, while a negative
  // maximum is kept as it is. The timer runs at the cleanup timeout, and opening an open pool is
  // refused.
  for (const auto& c : cases) {
    IPtr<TQXResourcePool> pool(TQXObject::CreateInstance<TQXResourcePool>());
    IPtr<TDef> def(new TDef());
    def->Ints = c.Keys;
    pool->Open(FHost.Get(), def.Get());
    EXPECT_EQ(pool->GetCleanupTimeout(), c.Cleanup);
    EXPECT_EQ(pool->GetExpireTimeout(), c.Expire);
    EXPECT_EQ(pool->GetMaximumItems(), c.Max);
    EXPECT_EQ(pool->GetTimer()->GetInterval(), c.Cleanup);
    EXPECT_TRUE(pool->GetTimer()->GetEnabled());
    EXPECT_THROW(pool->Open(FHost.Get(), nullptr), EInvalidOperation);
    pool->Close();
    EXPECT_FALSE(pool->GetTimer()->GetEnabled());
  }
}

// A request that finds nothing free makes a batch of five and takes the last one made: 4 first,
// then 0 to 3 from the free ones. The sixth request makes 5 to 9 and gets 9.
TEST_F(ResourcePool, GrowsByFiveAndReusesFreeItemsFirst) {
  Open();
  TPooled* first = Get();
  EXPECT_EQ(FHost->Created, 5);
  EXPECT_EQ(first->Id, 4);  // the last of the batch
  std::vector<int> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(Get()->Id);
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(FHost->Created, 5);
  EXPECT_EQ(Get()->Id, 9);
  EXPECT_EQ(FHost->Created, 10);
  EXPECT_EQ(FPoolObj->GetBusyItems(), 6u);
  FPool->Release(first);
  // Items 5 to 8 are free as well; 4 wins because the search follows the order of creation.
  EXPECT_EQ(Get()->Id, 4);
}

TEST_F(ResourcePool, TheCapLimitsGrowthAndRaises708) {
  Open({{u"POOL_MaximumItems", 7}});
  for (int i = 0; i < 7; ++i) Get();
  EXPECT_EQ(FHost->Created, 7);  // 5, then only 2
  try {
    Get();
    FAIL() << "the eighth acquisition must fail";
  } catch (const EQXException& e) {
    EXPECT_EQ(e.GetQXCode(), 708);
    EXPECT_EQ(e.GetMessage(),
              u"[Quonix][Stan]-708. Cannot acquire item (connection) from pool.\r\n"
              u"Maximal number [7] of parallel items (connections) reached.");
  }
  // The refused request must not leave the busy count at 8, or a later Close would wait for an
  // item nobody holds.
  EXPECT_EQ(FPoolObj->GetBusyItems(), 7u);
}

TEST_F(ResourcePool, WithoutACapThePoolKeepsGrowing) {
  Open({{u"POOL_MaximumItems", -3}});
  // Twelve requests take three batches of five, which leaves three of the 15 objects free.
  for (int i = 0; i < 12; ++i) Get();
  EXPECT_EQ(FHost->Created, 15);
  EXPECT_EQ(FPoolObj->GetItemCount(), 15);
}

TEST_F(ResourcePool, FailuresLeaveNoItemHandedOut) {
  Open();
  FHost->FailAt = 2;  // the third object of the first batch
  EXPECT_THROW(Get(), Exception);
  EXPECT_EQ(FPoolObj->GetItemCount(), 2);
  EXPECT_EQ(FPoolObj->GetBusyItems(), 0u);
  // The two made before the failure are free and handed out without creating more.
  EXPECT_EQ(Get()->Id, 0);
  TPooled* second = Get();
  EXPECT_EQ(second->Id, 1);

  // BeforeReuse fails: the caller gets nothing, the item is free, AfterReuse is not called.
  FPool->Release(second);
  // Object 0 is still out and only two exist, so the next request has to pick this one.
  second->FailBefore = true;
  // The variable starts out filled, so the null check after the failure proves that Acquire
  // cleared it.
  IPtr<IQXStanObject> out(second);
  EXPECT_THROW(FPool->Acquire(out), Exception);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(second->Afters, 1);
  EXPECT_EQ(FPoolObj->GetBusyItems(), 1u);
  second->FailBefore = false;

  // AfterReuse fails: the failure reaches the caller, the item is back in the pool all the same.
  TPooled* again = Get();
  ASSERT_EQ(again, second);
  again->FailAfter = true;
  EXPECT_THROW(FPool->Release(again), Exception);
  EXPECT_EQ(FPoolObj->GetBusyItems(), 1u);
  again->FailAfter = false;
  EXPECT_EQ(Get(), second);

  // A pool that was never opened refuses to hand anything out.
  EXPECT_THROW(IPtr<TQXResourcePool>(TQXObject::CreateInstance<TQXResourcePool>())->Acquire(out),
               EInvalidOperation);
}

// Idle time runs from creation for items never handed out and from the last release for the
// others. With an expire time of 500, items made at 1000 are kept at 1499 (idle 499) and removed
// at 1500, so the limit itself counts as expired. The one released at 1200 lasts until 1700.
TEST_F(ResourcePool, CleanupRemovesOnlyFreeItemsIdleForTheExpireTime) {
  Open({{u"POOL_ExpireTimeout", 500}});
  TPooled* held = Get();  // created at 1000, like the four free ones
  TPooled* returned = Get();
  GNow = 1200;
  FPool->Release(returned);
  IPtr<TPooled> watch(returned);

  GNow = 1499;
  FPoolObj->Cleanup();
  EXPECT_EQ(FPoolObj->GetItemCount(), 5);
  GNow = 1500;
  FPoolObj->Cleanup();
  EXPECT_EQ(FPoolObj->GetItemCount(), 2);  // the three never handed out
  GNow = 1700;
  FPoolObj->Cleanup();
  EXPECT_EQ(FPoolObj->GetItemCount(), 1);
  EXPECT_EQ(watch->RefCount(), 2);  // the host's list and ours: the pool let go of it

  GNow = 1000000;
  FPoolObj->Cleanup();
  EXPECT_EQ(FPoolObj->GetItemCount(), 1);  // a handed-out item stays
  FPool->Release(held);
}

TEST_F(ResourcePool, CleanupSkipsAPassWhileTheLockIsTaken) {
  Open({{u"POOL_ExpireTimeout", 10}});
  // The fifth creation of the batch runs under the pool's lock, with four expired free items.
  FHost->OnCreate = [this](int n) {
    if (n != 4) return;
    GNow = 5000;
    // Cleanup runs on another thread because this one is inside the pool's lock. The join returns
    // only if Cleanup gives up on a taken lock; if it waited, both threads would block forever.
    std::thread t([this] { FPoolObj->Cleanup(); });
    t.join();
  };
  Get();
  EXPECT_EQ(FPoolObj->GetItemCount(), 5);
  // With the lock free, the same call removes the four idle items and keeps the one handed out.
  FPoolObj->Cleanup();
  EXPECT_EQ(FPoolObj->GetItemCount(), 1);
}

TEST_F(ResourcePool, CloseWaitsForHandedOutItemsThenFreesAll) {
  Open();
  IPtr<TPooled> out(Get());
  // The releaser waits for the pool to report itself closed, so Close has to clear that state
  // before it waits for busy items. In the other order neither thread would get any further.
  std::thread releaser([&] {
    while (FPoolObj->GetOpen()) std::this_thread::yield();
    FPool->Release(out.Get());
  });
  FPool->Close();
  releaser.join();
  EXPECT_EQ(FPoolObj->GetBusyItems(), 0u);
  EXPECT_EQ(FPoolObj->GetItemCount(), 0);
  EXPECT_EQ(out->RefCount(), 2);  // the host's list and ours
  FPool->Release(out.Get());  // unknown now: ignored
  EXPECT_EQ(FPoolObj->GetBusyItems(), 0u);

  Open();  // a closed pool opens again
  // The host's numbering goes on after the first batch of five, so the new batch is 5 to 9 and its
  // last is 9.
  EXPECT_EQ(Get()->Id, 9);
}

TEST_F(ResourcePool, ManyThreadsNeverShareAnObject) {
  // Zero selects the default cap of 50, so 16 threads holding one item each never reach it.
  Open({{u"POOL_MaximumItems", 0}});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // An exception that leaves a thread function ends the whole process, so failures are
        // counted here and checked after the joins.
        try {
          IPtr<IQXStanObject> obj;
          FPool->Acquire(obj);
          FPool->Release(obj.Get());
        } catch (...) {
          ++failures;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(FPoolObj->GetBusyItems(), 0u);
  // A batch is made only when nothing is free, and then at most 15 items are out with the other
  // threads: 15 + 5 = 20.
  EXPECT_LE(FHost->Created, 16 + 4);
  for (auto& obj : FHost->Made) EXPECT_FALSE(obj->Shared);
}

TEST(ResourcePoolFactory, EachRequestMakesANewPool) {
  IPtr<IQXStanObjectFactory> a, b;
  QXCreateInterface(a);
  QXCreateInterface(b);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.Get(), b.Get());
}

}  // namespace
