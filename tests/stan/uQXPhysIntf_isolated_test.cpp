// The driver manager lookup ends with QXTerminate, so these tests run in a process of their own.
#include "uQXPhysIntf.h"

#include <gtest/gtest.h>

#include <memory>

#include "uQXStanFactory.h"

using namespace Quonix;

namespace {

// Counts constructions, which shows whether repeated lookups share one manager.
int GManagersMade = 0;

// A driver manager with just enough behaviour for the lookup test: Open and Close switch the
// state, and the creating methods leave their output arguments as they were.
class TFakeManager : public TQXObject, public IQXPhysManager {
  QX_OBJECT_CLASS(TFakeManager, TQXObject)
  QX_INTERFACES(TQXObject, IQXPhysManager)
 public:
  TFakeManager() { ++GManagersMade; }
  IPtr<IQXStanDefinitions> GetDriverDefs() override { return nullptr; }
  IPtr<IQXStanConnectionDefs> GetConnectionDefs() override { return nullptr; }
  // The option container comes with its own unit; the manager here has none.
  IPtr<IQXStanOptions> GetOptions() override { throw Exception(u"no options"); }
  TQXPhysManagerState GetState() override { return FState; }
  void CreateDriver(const String&, IPtr<IQXPhysDriver>&, bool) override {}
  void CreateConnection(IQXStanConnectionDef*, IPtr<IQXPhysConnection>&, bool) override {}
  void CreateConnection(const String&, IPtr<IQXPhysConnection>&, bool) override {}
  void CreateMetadata(IPtr<IQXPhysManagerMetadata>&) override {}
  void CreateDefaultConnectionMetadata(IPtr<IQXPhysConnectionMetadata>&) override {}
  void Open() override { FState = TQXPhysManagerState::dmsActive; }
  void Close() override { FState = TQXPhysManagerState::dmsInactive; }
  void RefreshMetadataCache() override {}
  String DriverIDFromSharedCliHandle(void*) override { return String(); }

 private:
  TQXPhysManagerState FState = TQXPhysManagerState::dmsInactive;
};

// An interface with a parent: a query for the parent's identifier finds it too.
class TFakeStateHandler : public TInterfacedObject, public IQXPhysCommandStateHandler {
  QX_CLASS(TFakeStateHandler, TInterfacedObject)
  QX_INTERFACES(TInterfacedObject, IQXPhysCommandStateHandler)
 public:
  // Declared by the parent interface, while HandleUnprepare is the child's own. Separate counters
  // show that a call through either interface reaches the same object.
  void HandleFinished(IQXStanObject*, TQXStanAsyncState, Exception*) override { ++FFinished; }
  void HandleUnprepare() override { ++FUnprepared; }
  int FFinished = 0;
  int FUnprepared = 0;
};

}  // namespace

TEST(PhysManager, MissingFactoryThenSingletonThenNilAfterTermination) {
  QXStanFactoryInitialize();  // a registry again when the test repeats
  // The counter is global, so a repeated test would otherwise start from the earlier total.
  GManagersMade = 0;
  try {
    // With an empty registry the lookup must raise an error that names the missing driver link,
    // not return null.
    QXPhysManager();
    FAIL() << "no driver manager is registered";
  } catch (const Exception& e) {
    EXPECT_NE(e.GetMessage().find(u"TQXPhysXXXDriverLink"), String::npos) << Utf8Encode(e.GetMessage());
  }

  // The pointer isn't kept: constructing the factory is what makes the manager available to the
  // next lookup.
  new TQXSingletonFactory(TFakeManager::StaticClass(), IQXPhysManager::IID);
  IPtr<IQXPhysManager> first = QXPhysManager();
  ASSERT_TRUE(first);
  first->Open();
  IPtr<IQXPhysManager> second = QXPhysManager();
  // Both lookups must give one object: the state set through the first reference shows through the
  // second, and the constructor ran once.
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->GetState(), TQXPhysManagerState::dmsActive);
  EXPECT_EQ(GManagersMade, 1);
  // Both references are dropped before termination, so the test doesn't keep the manager alive
  // past the end of the registry.
  first = nullptr;
  second = nullptr;

  QXTerminate();
  // After termination the lookup gives null, unlike at the start of the test, where a missing
  // manager raised an error. Code that runs during shutdown can therefore test the result.
  EXPECT_FALSE(QXPhysManager());
}

TEST(PhysInterfaces, ChildInterfaceAnswersForItsParent) {
  IPtr<IQXPhysCommandStateHandler> handler = MakeIntf<TFakeStateHandler, IQXPhysCommandStateHandler>();
  ASSERT_TRUE(handler);
  // Asks the object for the parent interface by its identifier, so the object must answer for an
  // interface that its class doesn't list itself.
  IPtr<IQXStanAsyncHandler> asParent = IPtr<IQXStanAsyncHandler>::Query(handler);
  ASSERT_TRUE(asParent);
  asParent->HandleFinished(nullptr, TQXStanAsyncState::asFinished, nullptr);
  handler->HandleUnprepare();
  // The plain pointer holds no reference; it stays valid because handler still does.
  auto* obj = static_cast<TFakeStateHandler*>(handler.Get());
  EXPECT_EQ(obj->FFinished, 1);
  EXPECT_EQ(obj->FUnprepared, 1);
}

TEST(PhysRoutines, FillRowOptionsFollowTheFetchItems) {
  using O = TQXPhysFillRowOption;
  using I = TQXFetchItem;
  // Without options nothing is left out: blobs, details and data are all filled.
  EXPECT_EQ(QXGetFillRowOptions(nullptr), (TQXPhysFillRowOptions{O::foBlobs, O::foDetails, O::foData}));

  std::unique_ptr<TQXFetchOptions> options(TQXCustomOptions::Construct<TQXFetchOptions>(nullptr));
  struct Case {
    TQXFetchItems FItems;
    TQXPhysFillRowOptions FFill;
  };
  // foData is in each result, while blobs and details add their own flag. fiMeta adds nothing, so
  // {fiMeta} gives just {foData}.
  const Case cases[] = {
      {{I::fiMeta}, {O::foData}},
      {{I::fiBlobs}, {O::foData, O::foBlobs}},
      {{I::fiDetails, I::fiMeta}, {O::foData, O::foDetails}},
      {{I::fiBlobs, I::fiDetails, I::fiMeta}, {O::foData, O::foBlobs, O::foDetails}},
  };
  for (const Case& c : cases) {
    options->SetItems(c.FItems);
    EXPECT_EQ(QXGetFillRowOptions(options.get()), c.FFill);
  }
}
