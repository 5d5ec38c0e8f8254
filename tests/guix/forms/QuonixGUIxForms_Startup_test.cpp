// The registrations of the forms family as the library makes them when it loads, next to fake
// factories of the other families.
#include <gtest/gtest.h>

#include <cstdio>

#include "RtlString.h"
#include "uQXGUIxFormsWait.h"

using namespace Quonix;

namespace {

template <TQXGUIxScreenCursor Cursor>
class TOtherFamilyCursor : public TQXGUIxWaitCursorImplBase {
  QX_OBJECT_CLASS(TOtherFamilyCursor, TQXGUIxWaitCursorImplBase)
 public:
  void Initialize() override { FWaitCursor = Cursor; }
  void StartWait() override {}
  void StopWait() override {}
  void PushWait() override {}
  void PopWait() override {}
  void ForceStopWait() override {}
};

class FormsRegistrations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FFMX = new TQXMultyInstanceFactory(TOtherFamilyCursor<TQXGUIxScreenCursor::gcrAppWait>::StaticClass(),
                                       IQXGUIxWaitCursor::IID, u"FMX");
    FConsole = new TQXMultyInstanceFactory(TOtherFamilyCursor<TQXGUIxScreenCursor::gcrNone>::StaticClass(),
                                           IQXGUIxWaitCursor::IID, u"Console");
  }
  static void TearDownTestSuite() {
    delete std::exchange(FFMX, nullptr);
    delete std::exchange(FConsole, nullptr);
  }
  static inline TQXFactory* FFMX = nullptr;
  static inline TQXFactory* FConsole = nullptr;
};

}  // namespace

TEST_F(FormsRegistrations, TheProviderChoiceFindsTheFormsWaitCursorFirstAndTheOthersByName) {
  struct Case {
    const char16_t* FRequested;
    bool FForms;                    // the forms family's singleton
    TQXGUIxScreenCursor FOtherKind;  // else the fake family's cursor
  };
  const Case cases[] = {
      {u"", true, {}},      // the process's provider: the application made it "Forms"
      {u"forms", true, {}},
      {u"FMX", false, TQXGUIxScreenCursor::gcrAppWait},
      {u"console", false, TQXGUIxScreenCursor::gcrNone},
  };
  IPtr<IQXGUIxWaitCursor> first;
  QXCreateInterface(first, true, u"Forms");
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FRequested));
    IPtr<IQXGUIxWaitCursor> cursor;
    QXCreateInterface(cursor, true, c.FRequested);
    ASSERT_TRUE(cursor);
    auto* object = dynamic_cast<TObject*>(cursor.Get());
    if (c.FForms) {
      EXPECT_NE(dynamic_cast<TQXGUIxWaitCursorImpl*>(object), nullptr);
      EXPECT_EQ(cursor.Get(), first.Get());  // one per process
    } else {
      EXPECT_EQ(dynamic_cast<TQXGUIxWaitCursorImpl*>(object), nullptr);
      EXPECT_EQ(cursor->GetWaitCursor(), c.FOtherKind);
    }
  }
  // Outside the design environment the friends of the registration are not listed.
  std::vector<String> providers;
  QXGetProviders(IQXGUIxWaitCursor::IID, providers);
  EXPECT_EQ(providers, (std::vector<String>{u"Forms=uQXGUIxFormsWait", u"FMX=", u"Console="}));
}

TEST(FormsPrograms, TheConsoleExecutorLinksNoQtLibrary) {
  FILE* pipe = popen("ldd '" QX_EXECUTOR "'", "r");
  ASSERT_NE(pipe, nullptr);
  std::string libraries;
  char line[512];
  while (fgets(line, sizeof line, pipe)) libraries += line;
  ASSERT_EQ(pclose(pipe), 0) << libraries;
  EXPECT_NE(libraries.find("libQuonix_Comp"), std::string::npos) << libraries;  // the listing is real
  EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libQuonix_GUIxForms"), std::string::npos) << libraries;
}
