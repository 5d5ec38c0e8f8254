// Ending the factory registry ends the timer thread (own process: QXTerminate is final).
#include <gtest/gtest.h>

#include <atomic>

#include "uQXStanFactory.h"
#include "uQXStanUtil.h"

using namespace Quonix;

TEST(TimerShutdown, TerminateEndsTheTimerThreadAndNothingFiresAfterwards) {
  QXStanFactoryInitialize();  // a registry again when the test repeats
  std::atomic<int> fired{0};
  TQXTimer t;
  t.OnTimer = [&] { ++fired; };
  t.Schedule(5);
  for (int i = 0; i < 5000 && fired.load() == 0; ++i) Sleep(1);
  ASSERT_GT(fired.load(), 0);
  QXTerminate();
  EXPECT_EQ(t.GetState(), TQXTimerState::tsDisabled);  // the record went with the pool
  const int seen = fired.load();
  Sleep(50);
  EXPECT_EQ(fired.load(), seen);
}
