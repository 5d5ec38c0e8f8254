/*
 * Checks the registry that finds a factory by interface id and provider, and the reference
 * counting of the objects it hands out. Constructing a factory registers it and deleting it takes
 * it out again, so the tests create factories with new and delete them when done. Most of them
 * share one id, and a factory left behind would answer requests in later tests. Requests go
 * through the Create helper, which wraps the raw pointer call. The last tests leave lookup aside
 * and look at interface queries and counts on the objects themselves.
 */
#include "uQXStanFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "RtlString.h"

using namespace Quonix;

namespace {

// Interfaces and classes for the tests; identifiers outside the system's own range.
struct IQXTestService : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{8D2A6F10-0000-4000-8000-000000000001}");
  virtual int Value() = 0;
};
struct IQXTestOther : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{8D2A6F10-0000-4000-8000-000000000002}");
};

// Atomic because the contention test may construct objects from several threads. Derived services
// count as well, since their construction runs the TTestService constructor.
std::atomic<int> GCreated{0};

class TTestService : public TQXObject, public IQXTestService {
  QX_OBJECT_CLASS(TTestService, TQXObject)
  QX_INTERFACES(TQXObject, IQXTestService)
 public:
  TTestService() { ++GCreated; }
  void Initialize() override {
    // A reference taken and dropped during Initialize must not free the object.
    IPtr<IQXTestService> self(this);
    // Value answers 42 only after this line has run, so a result of 42 proves that the factory
    // called Initialize, and 0 would show that it did not.
    FInitialized = true;
  }
  int Value() override { return FInitialized ? 42 : 0; }

 private:
  bool FInitialized = false;
};

class TSlowService : public TTestService {
  QX_OBJECT_CLASS(TSlowService, TTestService)
 public:
  // The base constructor has already counted the object when the pause starts. The 20 ms keep
  // construction open long enough for other threads to ask for the same singleton.
  TSlowService() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

// A dialog-like class: an empty request stands for the process-wide provider.
String GTestProvider = u"Forms";
class TTestDialog : public TTestService {
  QX_OBJECT_CLASS(TTestDialog, TTestService)
 public:
  static bool ClassIsFactoryEnabled(const String& factoryProvider, const String& requestedProvider) {
    // Only an empty request is replaced; the base rule then compares as usual. With GTestProvider
    // set to Forms, an empty request matches a Forms registration, and with FMX it does not.
    return TQXObject::ClassIsFactoryEnabled(factoryProvider, requestedProvider.empty() ? GTestProvider : requestedProvider);
  }
};

// Offers IQXTestOther, which TTestService lacks, so a successful query for it on a service can
// only have been answered through the component reference.
class TOtherComponentRef : public TInterfacedObject, public IInterfaceComponentReference, public IQXTestOther {
  QX_CLASS(TOtherComponentRef, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IInterfaceComponentReference, IQXTestOther)
 public:
  TComponent* GetComponent() override { return nullptr; }
};

// A factory that makes objects without a class.
class TClasslessFactory : public TQXFactory {
 public:
  explicit TClasslessFactory(const TGUID& id) : TQXFactory(nullptr, id) {}
  // There is no class to instantiate from, so the factory has to build the object itself.
  TQXObject* CreateObject() override { return TQXObject::CreateInstance<TTestService>(); }
};

template <class I>
IPtr<I> Create(const TGUID& id, const String& provider = String(), bool required = true) {
  IPtr<IInterface> p;
  void* raw = nullptr;
  QXCreateInterface(id, &raw, required, provider);
  return IPtr<I>::Adopt(static_cast<I*>(raw));
}

}  // namespace

TEST(FactoryRegistry, MultiInstanceFactoryMakesInitializedObjects) {
  auto* f = new TQXMultyInstanceFactory(TTestService::StaticClass(), IQXTestService::IID);
  IPtr<IQXTestService> a = Create<IQXTestService>(f->GetClassID());
  IPtr<IQXTestService> b = Create<IQXTestService>(f->GetClassID());
  ASSERT_TRUE(a && b);
  // Each request makes a new object, unlike the singleton factories in the next test.
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(a->Value(), 42);
  delete f;
}

TEST(FactoryRegistry, FirstRegisteredWinsUntilFreed) {
  const TGUID id = IQXTestService::IID;
  auto* first = new TQXSingletonFactory(TTestService::StaticClass(), id);
  // Same id as the first factory: a duplicate registration is accepted, but stays hidden as long
  // as the earlier one exists.
  auto* second = new TQXSingletonFactory(TSlowService::StaticClass(), id);
  IPtr<IQXTestService> a = Create<IQXTestService>(id);
  IPtr<IQXTestService> b = Create<IQXTestService>(id);
  EXPECT_EQ(a.Get(), b.Get());
  // The different classes reveal which factory answered. The dynamic_cast crosses from the
  // interface to the object's TObject base.
  EXPECT_EQ(dynamic_cast<TObject*>(a.Get())->ClassName(), u"TTestService");
  delete first;
  IPtr<IQXTestService> c = Create<IQXTestService>(id);
  EXPECT_EQ(dynamic_cast<TObject*>(c.Get())->ClassName(), u"TSlowService");
  delete second;
  EXPECT_EQ(a->Value(), 42);  // the caller's reference keeps the singleton alive
}

TEST(FactoryRegistry, ProviderRules) {
  const TGUID id = IQXTestService::IID;
  struct Case {
    const char16_t* Provider;
    bool Found;
  };
  // Takes over the factory and deletes it after its cases, so just one registration for the id
  // exists at a time and a match cannot come from an earlier line.
  auto check = [&](TQXFactory* f, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      // With required set to false, a provider that does not match gives an empty pointer instead
      // of an exception.
      IPtr<IQXTestService> p = Create<IQXTestService>(id, c.Provider, false);
      EXPECT_EQ(static_cast<bool>(p), c.Found) << Utf8Encode(f->ClassName()) << " provider '" << Utf8Encode(c.Provider) << "'";
    }
    delete f;
  };
  // Base rule: an empty request matches only an empty registration; names ignore case.
  check(new TQXMultyInstanceFactory(TTestService::StaticClass(), id, u"Forms"),
        {{u"", false}, {u"Forms", true}, {u"forms", true}, {u"FMX", false}});
  check(new TQXMultyInstanceFactory(TTestService::StaticClass(), id), {{u"", true}, {u"Forms", false}});
  // Dialog rule: an empty request stands for the process-wide provider.
  check(new TQXMultyInstanceFactory(TTestDialog::StaticClass(), id, u"Forms"), {{u"", true}, {u"FMX", false}});
  // An empty request now stands for FMX and misses the Forms registration, while an explicit FORMS
  // still matches because case is ignored.
  GTestProvider = u"FMX";
  check(new TQXMultyInstanceFactory(TTestDialog::StaticClass(), id, u"Forms"), {{u"", false}, {u"FORMS", true}});
  // The provider is a global that other tests may read, so it is put back.
  GTestProvider = u"Forms";
  // A factory without a class matches whatever provider is asked for.
  check(new TClasslessFactory(id), {{u"", true}, {u"Whatever", true}});
}

TEST(FactoryRegistry, MissingFactoryMessages) {
  struct Case {
    const char* ID;
    const char16_t* Provider;
    const char16_t* Message;
  } cases[] = {
      {"{8D2A6F10-0000-4000-8000-0000000001FF}", u"", u"Object factory for class {8D2A6F10-0000-4000-8000-0000000001FF} is missing"},
      {"{8D2A6F10-0000-4000-8000-0000000001FF}", u"FMX",
       u"Object factory for class {8D2A6F10-0000-4000-8000-0000000001FF}, provider [FMX], is missing"},
      {"{3E9B315B-F456-4175-A864-B2573C4A2023}", u"Forms",
       u"Object factory for class {3E9B315B-F456-4175-A864-B2573C4A2023}, provider [Forms], is missing.\r\n"
       u"To register it, you can include unit [uQXStanAsync] into your project"},
      {"{3E9B315B-F456-4175-A864-B2573C4A2201}", u"",
       u"Object factory for class {3E9B315B-F456-4175-A864-B2573C4A2201} is missing.\r\n"
       u"To register it, you can drop component [TQXGUIxWaitCursor] into your project"},
  };
  // The provider clause appears only when a provider was asked for. Some ids also add a hint line,
  // naming either a unit to include or a component to drop.
  for (const Case& c : cases) {
    try {
      Create<IInterface>(QXGuid(c.ID), c.Provider);
      ADD_FAILURE() << "no exception for " << c.ID;
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), c.Message);
    }
  }
  // Not required: nil and no error.
  EXPECT_FALSE(Create<IInterface>(QXGuid("{8D2A6F10-0000-4000-8000-0000000001FF}"), u"", false));
}

TEST(FactoryRegistry, ObjectWithoutTheInterfaceIsReported) {
  const TGUID id = IQXTestOther::IID;
  // Registration does not check the class against the id, so the mismatch shows only when an
  // object is requested.
  auto* f = new TQXMultyInstanceFactory(TTestService::StaticClass(), id);
  try {
    Create<IQXTestOther>(id);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), u"Class [TTestService] does not implement interface [{8D2A6F10-0000-4000-8000-000000000002}]");
  }
  delete f;
}

TEST(FactoryRegistry, SingletonIsCreatedOnceUnderContention) {
  const TGUID id = IQXTestService::IID;
  auto* f = new TQXSingletonFactory(TSlowService::StaticClass(), id);
  GCreated = 0;
  constexpr int N = 16;
  std::vector<IPtr<IQXTestService>> got(N);
  // Holds the threads until all 16 have arrived, so that their requests overlap.
  std::barrier start(N);
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own element and the vector already has its full size, so no
      // lock is needed. The elements are read after the joins.
      got[i] = Create<IQXTestService>(id);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(GCreated.load(), 1);
  for (auto& p : got) EXPECT_EQ(p.Get(), got[0].Get());
  got.clear();
  delete f;
}

TEST(FactoryRegistry, ProvidersListInRegistrationOrder) {
  const TGUID id = QXGuid("{8D2A6F10-0000-4000-8000-000000000107}");
  // Provider and unit name are listed joined by an equals sign, as in Forms=uQXGUIxFormsWait.
  auto* a = new TQXSingletonFactory(TTestDialog::StaticClass(), id, u"Forms", u"uQXGUIxFormsWait");
  a->AddFriend(u"FMX=uQXGUIxFMXWait");
  a->AddFriend(u"FMX=uQXGUIxFMXWait");
  auto* b = new TQXSingletonFactory(TTestDialog::StaticClass(), id, u"Console", u"uQXGUIxConsoleWait");
  std::vector<String> list;
  QXGetProviders(id, list);
  // Friend lines are listed only at design time.
  EXPECT_EQ(list, (std::vector<String>{u"Forms=uQXGUIxFormsWait", u"Console=uQXGUIxConsoleWait"}));
  delete a;
  delete b;
}

TEST(QXObject, QueriesFallBackToTheComponentReference) {
  auto* f = new TQXMultyInstanceFactory(TTestService::StaticClass(), IQXTestService::IID);
  IPtr<IQXTestService> svc = Create<IQXTestService>(IQXTestService::IID);
  EXPECT_FALSE(IPtr<IQXTestOther>::Query(svc));
  IPtr<IQXStanComponentReference> link = IPtr<IQXStanComponentReference>::Query(svc);
  ASSERT_TRUE(link);
  IPtr<IInterfaceComponentReference> comp = MakeIntf<TOtherComponentRef, IInterfaceComponentReference>();
  // From here on, an interface the service lacks is looked up on comp. Setting the reference back
  // to null ends that, as the last query shows.
  link->SetComponentReference(comp.Get());
  EXPECT_TRUE(IPtr<IQXTestOther>::Query(svc));
  link->SetComponentReference(nullptr);
  EXPECT_FALSE(IPtr<IQXTestOther>::Query(svc));
  delete f;
}

TEST(QXObject, AddRefAndDecRefByAmounts) {
  TTestService* obj = TQXObject::CreateInstance<TTestService>();
  // A directly created object starts without an owner. The count then goes from 0 to 3, down by 2
  // to 1 and by the default 1 to 0, after which obj must not be used.
  EXPECT_EQ(obj->RefCount(), 0);
  EXPECT_EQ(obj->QXAddRef(3), 3);
  EXPECT_EQ(obj->QXDecRef(2), 1);
  EXPECT_EQ(obj->QXDecRef(), 0);  // frees the object
}
