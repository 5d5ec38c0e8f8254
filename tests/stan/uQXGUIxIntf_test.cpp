/*
 * Checks how an installed GUI hook decides the provider name, the silent mode and whether dialogs
 * may appear. A fake hook reports a chosen provider and running state and records the message it
 * is asked to show. The provider and the mode are globals that change with the hook, so each test
 * has to leave no hook installed.
 */
#include "uQXGUIxIntf.h"

#include <gtest/gtest.h>

#include <thread>

#include "uQXStanUtil.h"

using namespace Quonix;

namespace {

class TFakeGUIHook : public TQXGUIHook {
 public:
  explicit TFakeGUIHook(String AProvider, bool ARunning = true) : FProvider(std::move(AProvider)), FRunning(ARunning) {}
  String GetProvider() const override { return FProvider; }
  bool IsGUIRunning() const override { return FRunning; }
  int ShowMessage(const String& ACaption, const String& AText, bool AWarning) override {
    FShown = ACaption + u"|" + AText + (AWarning ? u"|warning" : u"");
    // A recognisable result, so the test can tell that the hook's answer is what the caller gets.
    return 7;
  }

  String FProvider;
  bool FRunning;
  String FShown;
};

// Each test starts without a hook and leaves none behind.
class GUIxProvider : public ::testing::Test {
 protected:
  void TearDown() override { QXSetGUIHook(nullptr); }

  static bool SilentInWorker() {
    bool silent = false;
    // Joined at once, so the captured local outlives the thread and is written before it is read.
    std::thread([&] { silent = QXGUIxSilent(); }).join();
    return silent;
  }
};

}  // namespace

TEST_F(GUIxProvider, ChoiceFollowsTheInstalledHook) {
  struct Case {
    const char16_t* FHookProvider;  // nullptr: no hook
    const char16_t* FProvider;
    bool FSilentMode;
  };
  // Without a hook, or with a console one, the mode is silent. A known name is matched without
  // regard to case and takes its usual spelling, so fmx gives FMX; an unknown one gives Forms.
  const Case cases[] = {
      {nullptr, u"Console", true},
      {u"Console", u"Console", true},
      {u"Forms", u"Forms", false},
      {u"FMX", u"FMX", false},
      {u"fmx", u"FMX", false},
      {u"Other", u"Forms", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Encode(c.FHookProvider ? c.FHookProvider : u"(none)"));
    TFakeGUIHook hook(c.FHookProvider ? c.FHookProvider : u"");
    QXSetGUIHook(c.FHookProvider ? &hook : nullptr);
    EXPECT_EQ(FQXGUIxProvider, c.FProvider);
    EXPECT_EQ(FQXGUIxSilentMode, c.FSilentMode);
    // The hook lives for one round of the loop, so it is taken out before it is destroyed.
    QXSetGUIHook(nullptr);
  }
}

TEST_F(GUIxProvider, ConsoleProgramIsSilentInEveryThread) {
  EXPECT_TRUE(QXGUIxSilent());
  EXPECT_TRUE(SilentInWorker());
}

TEST_F(GUIxProvider, GUIProgramShowsDialogsOnlyInTheMainThreadAndOutsideSilentMode) {
  TFakeGUIHook hook(u"Forms");
  QXSetGUIHook(&hook);
  EXPECT_FALSE(QXGUIxSilent());
  EXPECT_TRUE(SilentInWorker());

  FQXGUIxSilentMode = true;
  EXPECT_TRUE(QXGUIxSilent());
  FQXGUIxSilentMode = false;

  // The running state is asked for at the time of the query, so no new hook has to be installed.
  hook.FRunning = false;  // the application is terminating
  EXPECT_TRUE(QXGUIxSilent());
}

TEST_F(GUIxProvider, SystemMessageGoesThroughTheHook) {
  TFakeGUIHook hook(u"Forms");
  TQXGUIHook* previous = QXSetGUIHook(&hook);
  EXPECT_EQ(QXGetGUIHook(), &hook);
  EXPECT_EQ(QXSystemMessage(u"Caption", u"Text", true), 7);
  EXPECT_EQ(hook.FShown, u"Caption|Text|warning");
  QXSetGUIHook(previous);
  EXPECT_NE(QXGetGUIHook(), &hook);
  // Putting back the earlier state, no hook, also resets the provider.
  EXPECT_EQ(FQXGUIxProvider, u"Console");
}
