#include "uQXGUIxFormsWait.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <thread>

#include "QXGuiTest_fixture.h"
#include "QXScreen.h"
#include "RtlClock.h"
#include "RtlThread.h"

using namespace Quonix;
using namespace QuonixTest;

namespace {

std::atomic<uint64_t> GNow{0};
uint64_t TestTicks() { return GNow.load(); }

// A wait cursor of its own per test, on the replaceable clock, which starts at tick 0 (a tick like
// any other). The timer's event is called directly, as the timer would call it.
class FormsWaitCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldTicks = SetTickSourceForTesting(&TestTicks);
    GNow = 0;
    QXScreen::SetCursor(crDefault);
    FCursor = TQXObject::CreateInstance<TQXGUIxWaitCursorImpl>();
    FCursor->SetOnShow([this](TObject*) { ++FShows; });
    FCursor->SetOnHide([this](TObject*) { ++FHides; });
  }
  void TearDown() override {
    FCursor = nullptr;
    SetTickSourceForTesting(FOldTicks);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  void At(uint64_t ATick) {
    GNow = ATick;
    FCursor->TimerProc();
  }
  bool Shown(int ACursor = crSQLWait) const { return QXScreen::GetCursor() == ACursor; }

  TTickSource FOldTicks = nullptr;
  IPtr<TQXGUIxWaitCursorImpl> FCursor;
  int FShows = 0;
  int FHides = 0;
  std::atomic<TThreadID> FHiddenIn{0};
};

}  // namespace

TEST_F(FormsWaitCursor, AStartSoonAfterAStopKeepsTheCursorWithoutHideOrShow) {
  FCursor->StartWait();
  EXPECT_TRUE(Shown());
  FCursor->StopWait();
  At(20);
  FCursor->StartWait();
  At(200);  // the stop was dropped
  EXPECT_TRUE(Shown());
  EXPECT_EQ(FShows, 1);
  EXPECT_EQ(FHides, 0);
  FCursor->StopWait();
  At(249);
  EXPECT_TRUE(Shown());
  At(250);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(FHides, 1);
}

TEST_F(FormsWaitCursor, TheHideComesAtLeast50MsAfterTheLastStop) {
  FCursor->StartWait();
  FCursor->StopWait();  // at tick 0
  GNow = 40;
  FCursor->StopWait();
  At(50);
  At(89);
  EXPECT_TRUE(Shown());
  At(90);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(FHides, 1);
  At(500);  // nothing pending any more
  EXPECT_EQ(FHides, 1);
}

TEST_F(FormsWaitCursor, PopAndPushReturnToTheStateLeft) {
  // Shown with a stop pending since tick 0: the stop starts again at the push and still ends.
  FCursor->StartWait();
  FCursor->StopWait();
  FCursor->PopWait();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(FHides, 1);
  GNow = 1000;
  FCursor->PushWait();
  EXPECT_TRUE(Shown());
  At(1049);
  EXPECT_TRUE(Shown());
  At(1050);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(FShows, 2);
  EXPECT_EQ(FHides, 2);

  // Shown: it comes back and stays.
  FCursor->StartWait();
  FCursor->PopWait();
  FCursor->PushWait();
  At(5000);
  EXPECT_TRUE(Shown());
  FCursor->ForceStopWait();
  EXPECT_FALSE(Shown());

  // Hidden: nothing is shown, and a forced stop forgets what a pop left.
  const int shows = FShows;
  FCursor->PopWait();
  FCursor->PushWait();
  EXPECT_FALSE(Shown());
  FCursor->StartWait();
  FCursor->PopWait();
  FCursor->ForceStopWait();
  FCursor->PushWait();
  EXPECT_FALSE(Shown());
  EXPECT_EQ(FShows, shows + 1);
}

TEST_F(FormsWaitCursor, NothingHappensForTheKindNoneInSilentModeOrFromAWorker) {
  struct Case {
    const char* FName;
    std::function<void()> FSetUp;
    std::function<void()> FTearDown;
    bool FWorker;
  };
  const Case cases[] = {
      {"kind none", [this] { FCursor->SetWaitCursor(TQXGUIxScreenCursor::gcrNone); },
       [this] { FCursor->SetWaitCursor(TQXGUIxScreenCursor::gcrSQLWait); }, false},
      {"silent mode", [] { FQXGUIxSilentMode = true; }, [] { FQXGUIxSilentMode = false; }, false},
      {"worker thread", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FName);
    if (c.FSetUp) c.FSetUp();
    auto calls = [this] {
      FCursor->StartWait();
      FCursor->PopWait();
      FCursor->PushWait();
      FCursor->StopWait();
      FCursor->ForceStopWait();
    };
    if (c.FWorker)
      std::thread(calls).join();
    else
      calls();
    At(GNow + 100);
    if (c.FTearDown) c.FTearDown();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(FShows, 0);
    EXPECT_EQ(FHides, 0);
  }
}

TEST_F(FormsWaitCursor, ANewKindWhileAnotherShowsIsShownAndTheOverrideStaysOneDeep) {
  FCursor->StartWait();
  FCursor->SetWaitCursor(TQXGUIxScreenCursor::gcrHourGlass);
  FCursor->StartWait();  // the hour glass is not on screen yet
  EXPECT_TRUE(Shown(crHourGlass));
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(FShows, 2);
  FCursor->SetWaitCursor(TQXGUIxScreenCursor::gcrAppWait);
  FCursor->StartWait();
  EXPECT_EQ(FShows, 3);
  FCursor->StopWait();
  At(50);
  // One hide takes the whole override stack away.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(FHides, 1);
}

TEST_F(FormsWaitCursor, OnTheRealClockTheTimerHidesTheCursorInTheMainThread) {
  SetTickSourceForTesting(FOldTicks);
  // A member: the destruction of the cursor hides once more.
  FCursor->SetOnHide([this](TObject*) { FHiddenIn = GetCurrentThreadId(); });
  std::atomic<TThreadID>& hiddenIn = FHiddenIn;
  FCursor->StartWait();
  FCursor->StopWait();
  EXPECT_TRUE(QXWaitFor([&] { return hiddenIn != 0; }));
  EXPECT_EQ(hiddenIn, MainThreadID());
  EXPECT_FALSE(Shown());
}

TEST(FormsTimer, ASynchronizedTimerFiresInTheMainThreadWhileTheApplicationRuns) {
  std::atomic<TThreadID> firedIn{0};
  TQXTimer timer;
  timer.SetInterval(10);
  timer.SetOptions({TQXTimerOption::toSynchronized, TQXTimerOption::toSingleFire});
  timer.OnTimer = [&] { firedIn = GetCurrentThreadId(); };
  timer.SetEnabled(true);
  EXPECT_TRUE(QXWaitFor([&] { return firedIn.load() != 0; }));
  EXPECT_EQ(firedIn.load(), MainThreadID());
}
