// QXTerminate ends process-wide state, so these tests run in a process of their own.
#include <gtest/gtest.h>

#include "uQXStanFactory.h"

using namespace Quonix;

namespace {
struct IQXProbe : virtual IInterface {
  static constexpr TGUID IID = QXGuid("{8D2A6F10-0000-4000-8000-000000000201}");
};

int GFinalized = 0;
int GDestroyed = 0;
int GStepRan = 0;

class TProbe : public TQXObject, public IQXProbe {
  QX_OBJECT_CLASS(TProbe, TQXObject)
  QX_INTERFACES(TQXObject, IQXProbe)
 public:
  ~TProbe() override { ++GDestroyed; }
  void Finalize() override { ++GFinalized; }
};
}  // namespace

TEST(FactoryTerminate, LookupsYieldNilAfterTermination) {
  QXStanFactoryInitialize();  // a registry again when the test repeats
  GFinalized = GDestroyed = GStepRan = 0;
  static const bool stepAdded = (QXAddTerminateStep([] { ++GStepRan; }), true);
  (void)stepAdded;
  new TQXSingletonFactory(TProbe::StaticClass(), IQXProbe::IID);
  {
    IPtr<IQXProbe> p;
    QXCreateInterface(p);
    ASSERT_TRUE(p);
  }
  QXTerminate();
  EXPECT_EQ(GFinalized, 1);
  EXPECT_EQ(GDestroyed, 1);  // nobody else held the singleton
  EXPECT_EQ(GStepRan, 1);

  IPtr<IQXProbe> p;
  EXPECT_NO_THROW(QXCreateInterface(p, true));
  EXPECT_FALSE(p);
  EXPECT_NO_THROW(QXCreateInterface(QXGuid("{8D2A6F10-0000-4000-8000-0000000002FF}"), reinterpret_cast<void**>(&p), true));
  std::vector<String> list;
  QXGetProviders(IQXProbe::IID, list);
  EXPECT_TRUE(list.empty());
  QXTerminate();  // a second call does nothing
  EXPECT_EQ(GStepRan, 1);
}
