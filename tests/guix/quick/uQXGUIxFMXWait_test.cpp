// The Quick family's wait cursor, through the platform's mouse-cursor service: it never counts
// the cursor as shown, so each start after a hide shows it again; without the service it shows
// nothing and reports no hide.
#include "uQXGUIxFMXWait.h"

#include <gtest/gtest.h>

#include <vector>

#include "QXPlatformServices.h"
#include "QXScreen.h"
#include "RtlClock.h"

using namespace Quonix;

namespace {

std::atomic<uint64_t> GNow{0};
uint64_t TestTicks() { return GNow.load(); }

// The cursors the family set, in order; the service can be taken away.
class TRecordingCursor : public IQXMouseCursorService {
 public:
  void SetCursor(int ACursor) override {
    FSet.push_back(ACursor);
    FCursor = ACursor;
  }
  int GetCursor() override { return FCursor; }
  std::vector<int> FSet;
  int FCursor = crDefault;
};

class TTestServices : public TQXPlatformServices {
 public:
  IQXMouseCursorService* MouseCursor() override { return FWithCursor ? &FCursor : nullptr; }
  bool FWithCursor = true;
  TRecordingCursor FCursor;
};

// A wait cursor of its own per test, on the replaceable clock; the timer's event is called
// directly, as the timer would call it.
class FMXWaitCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    FOldTicks = SetTickSourceForTesting(&TestTicks);
    GNow = 0;
    FOldServices = QXSetPlatformServices(&FServices);
    FCursor = TQXObject::CreateInstance<TQXGUIxFMXWaitCursorImpl>();
    FCursor->SetOnShow([this](TObject*) { ++FShows; });
    FCursor->SetOnHide([this](TObject*) { ++FHides; });
  }
  void TearDown() override {
    FCursor = nullptr;
    QXSetPlatformServices(FOldServices);
    SetTickSourceForTesting(FOldTicks);
  }
  void At(uint64_t ATick) {
    GNow = ATick;
    FCursor->TimerProc();
  }

  TTickSource FOldTicks = nullptr;
  TQXPlatformServices* FOldServices = nullptr;
  TTestServices FServices;
  IPtr<TQXGUIxFMXWaitCursorImpl> FCursor;
  int FShows = 0;
  int FHides = 0;
};

TEST_F(FMXWaitCursor, AStartSoonAfterAStopShowsAgainWithoutAHide) {
  FCursor->StartWait();
  FCursor->StopWait();
  At(20);
  FCursor->StartWait();
  At(200);  // the stop was dropped
  EXPECT_EQ(FShows, 2) << "the family never counts the cursor as shown";
  EXPECT_EQ(FHides, 0);
  EXPECT_EQ(FServices.FCursor.FSet, (std::vector<int>{crSQLWait, crSQLWait}));
  FCursor->StopWait();
  At(230);
  EXPECT_EQ(FHides, 0) << "hidden 50 ms after the stop, not before";
  At(250);
  EXPECT_EQ(FHides, 1);
  EXPECT_EQ(FServices.FCursor.FCursor, crDefault);
}

TEST_F(FMXWaitCursor, PopAndPushGoBackToWhatWasOnScreen) {
  // The family cannot tell a shown cursor: a pop always remembers a hidden one, so a push shows
  // nothing.
  FCursor->StartWait();
  FCursor->PopWait();
  EXPECT_EQ(FServices.FCursor.FCursor, crDefault);
  FCursor->PushWait();
  EXPECT_EQ(FServices.FCursor.FCursor, crDefault);
  EXPECT_EQ(FShows, 1);
  FCursor->ForceStopWait();
}

TEST_F(FMXWaitCursor, WithoutTheCursorServiceNothingIsShownAndNoHideReported) {
  FServices.FWithCursor = false;
  FCursor->StartWait();
  FCursor->StopWait();
  At(100);
  FCursor->ForceStopWait();
  EXPECT_EQ(FHides, 0);
  EXPECT_TRUE(FServices.FCursor.FSet.empty());
  // The kind gcrNone shows nothing either, with the service.
  FServices.FWithCursor = true;
  FCursor->SetWaitCursor(TQXGUIxScreenCursor::gcrNone);
  FCursor->StartWait();
  FCursor->StopWait();
  At(200);
  EXPECT_TRUE(FServices.FCursor.FSet.empty());
  EXPECT_EQ(FShows, 1) << "only the start with the service missing fired its show";
}

}  // namespace
